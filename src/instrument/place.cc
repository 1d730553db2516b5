/*
 * Turns places of the instrument into text and dump requests, and whole SysEx answers back into
 * places. placesOf() expands a fetch name into places, requestFor() makes the request for one of
 * them, and answeredPlace() tells which place a reply fills. It goes by kind and exact length, and
 * both isBrokenProgram() and sameProgram() build on its verdict.
 */
#include "instrument/place.h"

#include <algorithm>
#include <array>

#include "instrument/midi_link.h"
#include "naming/program_name.h"
#include "sysex/codec.h"
#include "sysex/program.h"

namespace instrument {
namespace {

// Needs a name for each of the kBanks entries: a shorter list would still compile but leave null
// pointers, from which fetchableNames() cannot build strings.
constexpr std::array<const char*, kBanks> kBankNames = {"U1", "U2", "U3", "U4", "F1", "F2",
                                                        "F3", "F4", "A1", "A2", "A3", "A4"};
constexpr char kEditBufferName[] = "Edit buffer";
// Every bank of the instrument, U1 to A4: its whole memory of programs.
constexpr char kEveryBankName[] = "Every bank";

// Where the packed payload starts in a whole answer of each kind.
constexpr std::size_t kProgramPackedStart = 1 + sysex::kHeaderLength;
constexpr std::size_t kEditBufferPackedStart = sysex::kIntroductionLength;

// `answer` must have passed answeredPlace() as `place`: its length check is what keeps subspan()
// in range.
std::span<const std::uint8_t> packedOf(std::span<const std::uint8_t> answer, const Place& place) {
  const std::size_t start =
      place.kind == sysex::MessageKind::editBuffer ? kEditBufferPackedStart : kProgramPackedStart;
  return answer.subspan(start, sysex::kPackedLength);
}

}  // namespace

std::string locationOf(const Place& place) {
  if (place.kind == sysex::MessageKind::editBuffer) {
    return sysex::locationText(place.kind, SysExHdr{});
  }
  return prettyBankPrgmName(place.bankId, place.programId);
}

std::string placesText(std::span<const Place> places) {
  std::string text;
  for (std::size_t start = 0; start < places.size();) {
    const Place& first = places[start];
    std::size_t end = start + 1;
    if (first.kind == sysex::MessageKind::program) {
      // A run ends at a change of bank or kind, a gap or a repeated place. The sum is an int, so
      // it does not wrap to 0 after 255.
      while (end < places.size() && places[end].kind == first.kind &&
             places[end].bankId == first.bankId &&
             places[end].programId == places[end - 1].programId + 1) {
        ++end;
      }
    }
    const Place& last = places[end - 1];
    const std::string location = locationOf(first);
    if (!text.empty()) text += ", ";
    // A run of 128 from "U1 P1" is cut at the space to "U1"; ids 19 to 127 are only 109 places and
    // read "U1 P20-P128".
    if (end - start == kProgramsPerBank) {
      text += location.substr(0, location.find(' '));  // the bank's name
    } else if (end - start > 1) {
      text += location + "-P" + std::to_string(last.programId + 1);
    } else {
      text += location;
    }
    start = end;
  }
  return text;
}

std::vector<std::uint8_t> requestFor(const Place& place) {
  if (place.kind == sysex::MessageKind::editBuffer) {
    const auto bytes = editBufferDumpRequest();
    return {bytes.begin(), bytes.end()};
  }
  const auto bytes = programDumpRequest(place.bankId, place.programId);
  return {bytes.begin(), bytes.end()};
}

std::optional<Place> answeredPlace(std::span<const std::uint8_t> message) {
  const MessageIdentity identity = identify(message);
  if (!identity.prophet) return std::nullopt;
  // An edit buffer answer gives the constant, with bank and program 0, so that it compares equal
  // to the place that was asked for.
  if (identity.kind == sysex::MessageKind::editBuffer &&
      message.size() == sysex::kEditBufferLength) {
    return kEditBuffer;
  }
  if (identity.kind == sysex::MessageKind::program && message.size() == sysex::kBlockLength) {
    return Place{sysex::MessageKind::program, identity.bankId, identity.programId};
  }
  return std::nullopt;
}

bool isBrokenProgram(std::span<const std::uint8_t> message) {
  const MessageIdentity identity = identify(message);
  if (!identity.prophet) return false;
  // The type byte is read straight from the message, once the size shows that it is there. A
  // program of 4,689 bytes is broken; one that answeredPlace() accepts is not.
  const bool program = message.size() > sysex::kIntroductionLength &&
                       message[sysex::kIntroductionLength - 1] == sysex::kProgramDataType;
  const bool editBuffer = identity.kind == sysex::MessageKind::editBuffer;
  return (program || editBuffer) && !answeredPlace(message);
}

bool sameProgram(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  const std::optional<Place> place = answeredPlace(first);
  // Equal places mean equal kinds and lengths, so the one place serves to unpack both answers
  // below.
  if (!place || answeredPlace(second) != place) return false;
  if (std::equal(first.begin(), first.end(), second.begin(), second.end())) return true;
  return unpack_sysex(packedOf(first, *place)) == unpack_sysex(packedOf(second, *place));
}

std::vector<std::string> fetchableNames() {
  std::vector<std::string> names(kBankNames.begin(), kBankNames.end());
  names.emplace_back(kEveryBankName);
  names.emplace_back(kEditBufferName);
  return names;
}

std::vector<Place> placesOf(std::string_view name) {
  if (name == kEditBufferName) return {kEditBuffer};
  std::vector<Place> places;
  if (name == kEveryBankName) {
    // Goes one level deep, as no bank bears the name for all of them: 12 banks of 128 programs.
    for (const char* bank : kBankNames) {
      std::vector<Place> ofBank = placesOf(bank);
      places.insert(places.end(), ofBank.begin(), ofBank.end());
    }
    return places;
  }
  const std::optional<std::uint8_t> bankId = bankIdFromName(name);
  if (!bankId) return places;
  for (unsigned program = 0; program < kProgramsPerBank; ++program) {
    places.push_back({sysex::MessageKind::program, *bankId, static_cast<std::uint8_t>(program)});
  }
  return places;
}

}  // namespace instrument
