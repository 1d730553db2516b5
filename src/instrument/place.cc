/*
 * Converts between places, the text that names them, and the messages that request or answer for
 * them. Parsing splits text at commas and turns each part into places; the first problem ends it
 * and no places are returned. Printing goes the other way and folds neighbouring programs of a
 * bank into runs that the parser reads back. For messages, answeredPlace() decides by kind and
 * exact length which place is answered, and both the broken-program check and the program
 * comparison build on it.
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

// This order is the one fetchableNames() offers and the one in which placesOf() lists the programs
// of every bank.
constexpr std::array<const char*, kBanks> kBankNames = {"U1", "U2", "U3", "U4", "F1", "F2",
                                                        "F3", "F4", "A1", "A2", "A3", "A4"};
constexpr char kEditBufferName[] = "Edit buffer";
// Every bank of the instrument, U1 to A4: its whole memory of programs.
constexpr char kEveryBankName[] = "Every bank";

// Where the packed payload starts in a whole answer of each kind.
constexpr std::size_t kProgramPackedStart = 1 + sysex::kHeaderLength;
constexpr std::size_t kEditBufferPackedStart = sysex::kIntroductionLength;

constexpr char kPlaceForms[] =
    "places are banks U1-U4, F1-F4 and A1-A4, programs as U1 P5, runs as U1 P20-P128, and "
    "edit, comma-separated";

// Strips spaces only, so a tab stays and makes the word unknown. Once a first non-space is found,
// the search for the last one cannot fail.
std::string_view trimmedSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// "P5" as 5: the P and a number as the tool writes one, with no leading zero; none for
// anything else.
std::optional<unsigned> programNumber(std::string_view word) {
  // Nine characters leave at most eight digits, so the number stays within 99,999,999 and cannot
  // wrap round into the valid range.
  if (word.size() < 2 || word.size() > 9 || word[0] != 'P') return std::nullopt;
  // A lone "P0" gets through here and is refused by the range check in placesOfPart().
  if (word[1] == '0' && word.size() > 2) return std::nullopt;
  unsigned number = 0;
  for (const char digit : word.substr(1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(digit - '0');
  }
  return number;
}

// One part of a places text, trimmed: its places, or why it names none.
NamedPlaces placesOfPart(std::string_view part) {
  // Tested before the split at a space, which would otherwise take "Edit" for a bank's name.
  if (part == "edit" || part == kEditBufferName) return {{kEditBuffer}, {}};
  const std::size_t space = part.find(' ');
  const std::optional<std::uint8_t> bankId = bankIdFromName(part.substr(0, space));
  if (!bankId) return {{}, kPlaceForms};
  if (space == std::string_view::npos) return {placesOf(part), {}};
  const std::string_view programs = trimmedSpaces(part.substr(space));
  const std::size_t dash = programs.find('-');
  const std::optional<unsigned> first = programNumber(programs.substr(0, dash));
  // A single program is a run of one: "U1 P5" gives 5 for both ends. Spaces beside the dash are
  // not trimmed, so "P20 - P128" fails as a number.
  const std::optional<unsigned> last =
      dash == std::string_view::npos ? first : programNumber(programs.substr(dash + 1));
  if (!first || !last) return {{}, kPlaceForms};
  auto outside = [](unsigned number) { return number < 1 || number > kProgramsPerBank; };
  if (outside(*first) || outside(*last)) return {{}, std::string(part) + ": programs are P1-P128"};
  if (*last < *first) return {{}, std::string(part) + " runs backwards"};
  NamedPlaces named;
  // Text counts programs from 1 and ids count from 0, so P20-P128 becomes ids 19 to 127.
  for (unsigned program = *first; program <= *last; ++program) {
    named.places.push_back(
        {sysex::MessageKind::program, *bankId, static_cast<std::uint8_t>(program - 1)});
  }
  return named;
}

// The answer must already be whole, as answeredPlace() establishes, because subspan() does not
// check its bounds.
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

// Each pass takes the longest run starting at `start`, then continues after it. A repeated or
// descending program ends the run, and the edit buffer always stands alone. Ids 19 to 127 of U1
// print as "U1 P20" followed by "-P128".
std::string placesText(std::span<const Place> places) {
  std::string text;
  for (std::size_t start = 0; start < places.size();) {
    const Place& first = places[start];
    std::size_t end = start + 1;
    if (first.kind == sysex::MessageKind::program) {
      while (end < places.size() && places[end].kind == first.kind &&
             places[end].bankId == first.bankId &&
             places[end].programId == places[end - 1].programId + 1) {
        ++end;
      }
    }
    const Place& last = places[end - 1];
    const std::string location = locationOf(first);
    if (!text.empty()) text += ", ";
    // Ids rise by one within a run, so a run this long is the bank from P1 to P128.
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

// A list copied from the end of a line ("not read back: U1 P1, U1 P5.") comes with the
// line's full stop: one after the last place is no part of it.
std::string_view withoutFullStop(std::string_view text) {
  // Just one stop is removed; a second would stay with the last part and spoil its name.
  const std::string_view trimmed = trimmedSpaces(text);
  return !trimmed.empty() && trimmed.back() == '.' ? trimmed.substr(0, trimmed.size() - 1) : text;
}

NamedPlaces placesFromText(std::string_view text) {
  text = withoutFullStop(text);
  NamedPlaces named;
  // Each place of the instrument once: the programs of every bank, then the edit buffer.
  std::vector<bool> seen(kBanks * kProgramsPerBank + 1, false);
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // After a trailing comma `start` equals the text's length, which substr() accepts, so an empty
    // part is still judged rather than skipped.
    const std::string_view part = trimmedSpaces(text.substr(start, comma - start));
    NamedPlaces ofPart = placesOfPart(part);
    if (!ofPart.problem.empty()) return {{}, std::move(ofPart.problem)};
    std::vector<Place> twice;
    for (const Place& place : ofPart.places) {
      // Programs fill the slots bank by bank and the edit buffer has the last one: U2 P5 is 1 *
      // 128 + 4 = 132, the edit buffer 1,536.
      const std::size_t index = place.kind == sysex::MessageKind::editBuffer
                                    ? kBanks * kProgramsPerBank
                                    : place.bankId * kProgramsPerBank + place.programId;
      if (seen[index]) twice.push_back(place);
      seen[index] = true;
    }
    // A part named again whole is named as it was written; one that overlaps another, by
    // its first place named before.
    if (!twice.empty()) {
      // After "U1 P5", the part "U1" repeats one of its 128 programs, so the message names "U1
      // P5"; with the two swapped, the whole part is repeated and is quoted as written.
      const std::string name =
          twice.size() == ofPart.places.size() ? std::string(part) : locationOf(twice.front());
      return {{}, name + " is named twice"};
    }
    named.places.insert(named.places.end(), ofPart.places.begin(), ofPart.places.end());
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return named;
}

std::vector<std::uint8_t> requestFor(const Place& place) {
  if (place.kind == sysex::MessageKind::editBuffer) {
    const auto bytes = editBufferDumpRequest();
    return {bytes.begin(), bytes.end()};
  }
  const auto bytes = programDumpRequest(place.bankId, place.programId);
  return {bytes.begin(), bytes.end()};
}

// The exact length matters as much as the kind: packedOf() later cuts a fixed stretch out of
// messages accepted here.
std::optional<Place> answeredPlace(std::span<const std::uint8_t> message) {
  const MessageIdentity identity = identify(message);
  if (!identity.prophet) return std::nullopt;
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
  // The size test comes first so that the type byte is there to read. A program is recognised by
  // that byte, not by the identified kind.
  const bool program = message.size() > sysex::kIntroductionLength &&
                       message[sysex::kIntroductionLength - 1] == sysex::kProgramDataType;
  const bool editBuffer = identity.kind == sysex::MessageKind::editBuffer;
  return (program || editBuffer) && !answeredPlace(message);
}

bool sameProgram(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  const std::optional<Place> place = answeredPlace(first);
  // An answer that is not whole has no place and so never equals anything, not even itself.
  if (!place || answeredPlace(second) != place) return false;
  // Identical bytes settle it without unpacking; only answers that differ are decoded and
  // compared.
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
  // Calls itself once per bank, giving U1 P1 first and A4 P128 last.
  if (name == kEveryBankName) {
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
