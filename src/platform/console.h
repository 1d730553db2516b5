#pragma once

#include "platform/output_stream.h"

namespace platform {

/// The process's standard output, unbuffered: each write reaches the system before it returns.
OutputStream& standardOutput();

/// The process's standard error, unbuffered like standardOutput().
OutputStream& standardError();

/// Prepares the standard streams for a run: writes to a closed pipe must fail quietly
/// instead of ending the process, and (where the system has text modes) bytes pass unchanged.
void prepareStandardStreams();

}  // namespace platform
