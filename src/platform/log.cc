/*
 * Copies the message first, so that a single write carries text and line break.
 */
#include "platform/log.h"

#include <string>

namespace platform {

void logPrint(OutputStream& channel, std::string_view message) {
  std::string line(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  channel.write(line);
}

}  // namespace platform
