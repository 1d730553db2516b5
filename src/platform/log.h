#pragma once

#include <string_view>

#include "platform/output_stream.h"

namespace platform {

/// Writes a message to the log channel as it is, with no time stamp or prefix, adding a
/// line break when the message does not end with one. The channel is standard error
/// unless redirected.
void logPrint(std::string_view message);

/// Points the log channel at `sink` (standard error when null); returns the previous sink.
OutputStream* setLogOutput(OutputStream* sink);

}  // namespace platform
