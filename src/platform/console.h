#pragma once

#include "platform/output_stream.h"

namespace platform {

/// The process's standard output, unbuffered: each write reaches the system before it returns.
OutputStream& standardOutput();

/// The process's standard error, unbuffered like standardOutput().
OutputStream& standardError();

/// Prepares the process for a run, before it opens anything: standard input, output and
/// error that the caller left closed are opened on the null device, so that no file the
/// tool opens takes their place; a write to a closed pipe or past the file-size limit
/// fails with its error instead of ending the process; and (where the system has text
/// modes) bytes pass the standard streams unchanged.
void prepareStandardStreams();

/// True when the descriptor is a terminal (on Windows, a console).
bool isTerminal(int descriptor);

}  // namespace platform
