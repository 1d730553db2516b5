#pragma once

#include "platform/output_stream.h"

namespace platform {

/// The process's standard output, unbuffered: each write reaches the system before it returns.
OutputStream& standardOutput();

/// The process's standard error, unbuffered like standardOutput().
OutputStream& standardError();

/// Prepares the process for a run: a write to a closed pipe or past the file-size limit
/// fails with its error instead of ending the process, and (where the system has text
/// modes) bytes pass the standard streams unchanged.
void prepareStandardStreams();

}  // namespace platform
