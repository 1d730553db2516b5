#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "library/library.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/output_stream.h"
#include "sysex/block.h"

/// What the listing (-l) is asked to show.
struct ListRequest {
  std::optional<std::uint8_t> filterCode;     // -f given: only presets referring to it
  std::string filterText;                     // its display text
  std::string inputName;                      // as typed
  bool quiet = false;                         // print nothing on standard output
  bool summary = false;                       // print the totals but no preset lines
  const library::Library* library = nullptr;  // -lib given: each reference's instrument
};

/// What a listing counted.
struct Tally {
  std::uint64_t listed = 0;
  std::uint64_t found = 0;                    // programs and edit buffers
  std::array<std::uint64_t, 256> users = {};  // presets referring to each code
  std::uint64_t references = 0;               // with a library: the listed presets' references
  std::uint64_t unnamed = 0;                  // those whose instrument it does not hold
};

/// Said after a reference whose instrument the library does not hold: "U8 Strings 5 (not in
/// the library)".
inline constexpr char kNotInTheLibrary[] = " (not in the library)";

/// One layer of a preset as the listing shows it.
struct LayerEntry {
  std::string name;                       // the 20 name bytes, made printable
  std::array<std::string, 2> references;  // "U8", "code 70"
  std::array<library::Place, 2> places;   // each reference's group, category and number
  /// With a library: each reference's instrument name, empty when the library has none.
  std::array<std::string, 2> instruments;
};

/// One preset as the listing shows it: where it is kept, then layers A and B.
struct PresetEntry {
  std::string location;  // "U1 P5", "Edit buffer"
  std::array<LayerEntry, 2> layers;
  bool named = false;  // listed with a library: the layers' `instruments` are filled
};

/// The preset's entry; with a `library`, its references' instrument names too.
PresetEntry presetEntry(const sysex::Message& message, const library::Library* library = nullptr);

/// "U8 Strings 3: Cello", or "U8 Strings 3 (not in the library)" when `instrument` is empty.
std::string instrumentText(const library::Place& place, const std::string& instrument);

/// Called with each preset that the listing shows, in file order.
using PresetVisitor = std::function<void(const PresetEntry&)>;

/// "Sample groups referenced: U2 in 2 presets, U8 in 4 presets.", with a line break; empty
/// when no preset was found.
std::string groupsLine(const Tally& tally);

/// Lists the sample groups that each preset of the input refers to, and how many presets
/// refer to each group; writes no file. Each preset listed is also handed to `visit`, when
/// given. Fails on a file error or a bad message.
platform::Result<Tally> listGroups(const ListRequest& request, platform::Console console,
                                   platform::FileSystem& files, const PresetVisitor& visit = {});
