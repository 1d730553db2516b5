#include <ctime>

#include "platform/local_time.h"

std::int64_t platform::localMillisNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  // The local calendar and clock read as if they were UTC give the local time's count.
  return static_cast<std::int64_t>(_mkgmtime(&local)) * 1000;
}
