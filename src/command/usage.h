#pragma once

#include <string_view>

#include "flag/flag_set.h"
#include "platform/output_stream.h"

/// Writes the three-line version banner to `out`: the program name as invoked, the
/// version and build stamp, who made it and where to read more.
void printVersion(platform::OutputStream& out, std::string_view programName);

/// Writes the usage text: the banner and an empty line on standard output, the usage line
/// and the option listing on standard error.
void printUsage(platform::Console console, std::string_view programName,
                const flag::FlagSet& flags);
