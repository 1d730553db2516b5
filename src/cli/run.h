#pragma once

#include <cstdint>
#include <string>

#include "platform/failure.h"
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
};

/// How a run that did not fail ended.
enum class RunEnd { changed, unchanged };

/// Renumbers every program of the input into a newly created output file, printing the
/// report as it goes. Fails on the first file error or bad block; the blocks written
/// before it stay in the output.
platform::Result<RunEnd> renumber(const RunRequest& request, platform::Console console);

/// Replaces each reference to `fromCode` in the layer starting at `layerStart`; true when
/// any was replaced.
bool renumberLayer(sysex::Payload& payload, std::size_t layerStart, std::uint8_t fromCode,
                   std::uint8_t toCode);

/// The report line of a changed program, with a line break; empty when neither changed.
std::string reportLine(const sysex::Block& block, bool layerAChanged, bool layerBChanged);
