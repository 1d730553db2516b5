#include <sys/time.h>

#include <ctime>

#include "platform/local_time.h"

std::int64_t platform::localMillisNow() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm_gmtoff: how far the local clock is ahead of UTC, summer time included.
  return (static_cast<std::int64_t>(now.tv_sec) + local.tm_gmtoff) * 1000 + now.tv_usec / 1000;
}
