#pragma once

#include <cstdint>
#include <string>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/output_stream.h"
#include "sysex/block.h"

/// What the renumbering run is asked to do, as checked by the command line.
struct RunRequest {
  std::uint8_t fromCode = 0;  // the sample-group code to replace
  std::uint8_t toCode = 0;    // the code to put in its place; differs from fromCode
  std::string fromText;       // display texts of the two groups
  std::string toText;
  std::string outputName;  // as typed
  std::string inputName;   // as typed
  bool quiet = false;      // print nothing on standard output
  bool summary = false;    // print the totals but no CHANGED lines
  bool swap = false;       // exchange the two groups instead of renumbering one
};

/// Opens the input for reading and warns on standard error when its size is not a whole
/// number of Program Data blocks; the first steps of both the run and the listing.
platform::Result<std::unique_ptr<platform::Input>> openInput(const std::string& inputName,
                                                             platform::Console console,
                                                             platform::FileSystem& files);

/// How a run that did not fail ended.
enum class RunEnd { changed, unchanged };

/// Renumbers every program and edit buffer of the input into a newly created output
/// file, keeping the instrument's other messages as they are, and prints the report as it
/// goes. Fails on the first file error or bad message; the messages written before it
/// stay in the output.
platform::Result<RunEnd> renumber(const RunRequest& request, platform::Console console,
                                  platform::FileSystem& files);

/// The report line of a changed program or edit buffer, with a line break; empty when
/// neither layer changed.
std::string reportLine(const sysex::Message& message, bool layerAChanged, bool layerBChanged);
