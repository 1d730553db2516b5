#pragma once

#include <span>
#include <string>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/output_stream.h"

/// Runs sgrenum on the command-line words (the program name first) and returns the exit
/// status. Everything is printed to `console` (the log channel is its standard error);
/// the files named are opened and created in `files`.
int runEntry(std::span<const std::string> words, platform::Console console,
             platform::FileSystem& files);

/// Prints the message of a failure that ended a run where its channel sends it, and
/// returns the exit status for it.
int printFailure(const platform::Failure& failure, platform::Console console);
