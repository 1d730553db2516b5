#pragma once

// The renumbering run and the listing: a file of programs read as blocks, the run writing
// a new file with each reference moved and reporting each changed program, the listing
// counting the groups each program refers to. Both stop at the first bad message.

#include <cstdint>
#include <string>
#include <vector>

#include "library/following.h"
#include "naming/group_map.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/output_stream.h"
#include "sysex/block.h"
#include "sysex/program.h"

/// How a run changes the references it finds.
enum class RunMode {
  renumber,  // the one move's `from` becomes its `to`
  swap,      // the one move's two groups are exchanged
  map,       // each move's `from` becomes its `to`, all in one pass
  byName,    // each reference follows its instrument from one library to the other
};

/// What the renumbering run is asked to do, as checked by the command line.
struct RunRequest {
  RunMode mode = RunMode::renumber;
  std::vector<GroupMove> moves;  // one for renumber and swap; each `from` once, never its `to`
  std::string outputName;        // as typed
  std::string inputName;         // as typed
  bool quiet = false;            // print nothing on standard output
  bool summary = false;          // print the totals but no CHANGED lines
  /// For byName: where each instrument goes, and the two libraries' names as given.
  const library::Following* following = nullptr;
  std::string libraryWasName;
  std::string libraryName;
};

/// What each code becomes in the run that `request` asks for.
sysex::CodeTable codeTable(const RunRequest& request);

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
