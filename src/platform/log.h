#pragma once

#include <string_view>

#include "platform/output_stream.h"

namespace platform {

/// Writes a message to the log channel `channel` (standard error, as the entry hands it
/// down) as it is, with no time stamp or prefix, adding a line break when the message
/// does not end with one.
void logPrint(OutputStream& channel, std::string_view message);

}  // namespace platform
