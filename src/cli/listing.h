#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/output_stream.h"

/// What the listing (-l) is asked to show.
struct ListRequest {
  std::optional<std::uint8_t> filterCode;  // -f given: only presets referring to it
  std::string filterText;                  // its display text
  std::string inputName;                   // as typed
  bool quiet = false;                      // print nothing on standard output
  bool summary = false;                    // print the totals but no preset lines
};

/// How a listing that did not fail ended.
enum class ListEnd { listed, nothingListed };

/// Lists the sample groups that each preset of the input refers to, and how many presets
/// refer to each group; writes no file. Fails on a file error or a bad message.
platform::Result<ListEnd> listGroups(const ListRequest& request, platform::Console console,
                                     platform::FileSystem& files);
