#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "sysex/block.h"

// The places of the instrument that hold a program, the requests that read them, and the
// answers that tell what they hold.

namespace instrument {

/// A stored program of a bank, or the edit buffer (whose bank and program are 0).
struct Place {
  sysex::MessageKind kind = sysex::MessageKind::program;
  std::uint8_t bankId = 0;
  std::uint8_t programId = 0;

  bool operator==(const Place&) const = default;
  bool operator<(const Place& other) const {
    return std::tie(kind, bankId, programId) < std::tie(other.kind, other.bankId, other.programId);
  }
};

/// The instrument's banks: U1-U4 are ids 0-3, F1-F4 4-7, A1-A4 8-11.
inline constexpr std::uint8_t kBanks = 12;

/// The edit buffer, the program being played.
inline constexpr Place kEditBuffer{sysex::MessageKind::editBuffer, 0, 0};

/// "U1 P5", "Edit buffer".
std::string locationOf(const Place& place);

/// Several places, in their order, as the owner reads them: a run of programs that follow
/// each other in one bank as a range, a whole bank by its name, the rest one by one:
/// "U1 P20-P128, U2, U3 P7, Edit buffer".
std::string placesText(std::span<const Place> places);

/// The places a text names, or why it names none.
struct NamedPlaces {
  std::vector<Place> places;  // in the order named
  std::string problem;        // empty when the text names places
};

/// The places named as placesText() names them, so that what the tool says can be asked
/// for again as it stands: comma-separated parts, each a bank ("U1"), a program ("U1 P5"),
/// a run of one bank ("U1 P20-P128") or the edit buffer ("Edit buffer", or "edit"), with
/// spaces around a part and between a bank and its programs, and one full stop after the
/// last (a line's end copied with it). A place named twice, a program outside P1-P128, a
/// run backwards and any other word are refused.
NamedPlaces placesFromText(std::string_view text);

/// The dump request that makes the instrument send what `place` holds.
std::vector<std::uint8_t> requestFor(const Place& place);

/// The place that `message` (whole, 0xF0 to 0xF7) is a full answer for: a Program Data
/// message of 4,690 bytes, or an Edit Buffer Data message of 4,688; none for anything else.
std::optional<Place> answeredPlace(std::span<const std::uint8_t> message);

/// True when `message` is of the instrument's program kinds but cut short or too long: a
/// program or edit buffer that is not whole.
bool isBrokenProgram(std::span<const std::uint8_t> message);

/// True when two whole answers hold the same program: the same place and the same decoded
/// data, so that stray top bits in the packed form do not count.
bool sameProgram(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);

/// The names a fetch can ask for, in the order the page offers them: the banks, every bank,
/// then the edit buffer.
std::vector<std::string> fetchableNames();

/// The places of a bank by its name ("U1" to "A4": its 128 programs in order; "Every
/// bank": those of U1 to A4, 1,536 in all; "Edit buffer": the edit buffer); none for any
/// other name.
std::vector<Place> placesOf(std::string_view name);

}  // namespace instrument
