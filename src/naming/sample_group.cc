/*
 * Translates a sample group's text to its one-byte code and back, and lists the codes in the order
 * of their names. Text goes through bank::Set() and groupCode() to a code; groupText() goes back,
 * with prettyMIDIBank() and referenceText() each checking the range before calling it. Both
 * directions use the same base constants, so a change to the layout must keep them in step.
 */
#include "naming/sample_group.h"

#include <optional>

#include "platform/log.h"

namespace {

constexpr char kRangeError[] = "should be 1-32, e.g., U29";

// The A groups sit above U1-U8; the U groups from U9 on sit above the A groups.
constexpr unsigned kAGroupBase = 8;
// Added to the U number itself, not to its distance from U9: U9 is 32 + 9 = 41 and U32 is 32 + 32
// = 64.
constexpr unsigned kUGroupBase = 32;
constexpr unsigned kGroupsPerLetter = 32;  // U1-U32, A1-A32
constexpr unsigned kLowUGroups = 8;        // U1-U8 are codes 1-8
constexpr std::uint8_t kLastCode = 64;     // U32

// An unsigned decimal number of ASCII digits that fits in 8 bits; leading zeros allowed.
std::optional<unsigned> parseByteNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(digit - '0');
    // Checked after each digit, so the next step computes at most 255 * 10 + 9 and cannot
    // overflow, however long the text is.
    if (value > 0xFF) return std::nullopt;
  }
  return value;
}

// A letter and a decimal number, "U8" or "A29".
std::string groupName(char letter, unsigned number) {
  std::string name(1, letter);
  name += std::to_string(number);
  return name;
}

}  // namespace

flag::Error bank::Set(std::string_view text) {
  arg = std::string(text);
  // Empty text must stop here, since substr(1) below would throw on it.
  if (text.empty()) return kRangeError;
  std::string_view numberText = text.substr(1);
  unsigned base = kUGroupBase;
  switch (text[0]) {
    case 'F':
    case 'f':
      pxlBank = 0;
      return std::nullopt;
    case 'A':
    case 'a':
      base = kAGroupBase;
      break;
    case 'U':
    case 'u':
      break;
    default:
      // No known letter, so the first character belongs to the number: "9" becomes U9, code 41,
      // while "X5" fails at its X in parseByteNumber().
      numberText = text;
  }
  std::optional<unsigned> number = parseByteNumber(numberText);
  std::optional<std::uint8_t> code;
  if (number) code = groupCode(base == kAGroupBase ? 'A' : 'U', *number);
  if (!code) return kRangeError;
  pxlBank = *code;
  return std::nullopt;
}

std::string bank::String() const { return prettyMIDIBank(pxlBank, *log_); }

bool checkFlagIntVal(unsigned number) { return number >= 1 && number <= kGroupsPerLetter; }

std::optional<std::uint8_t> groupCode(char letter, unsigned number) {
  if ((letter != 'U' && letter != 'A') || !checkFlagIntVal(number)) return std::nullopt;
  if (letter == 'A') return static_cast<std::uint8_t>(kAGroupBase + number);
  return static_cast<std::uint8_t>(number <= kLowUGroups ? number : kUGroupBase + number);
}

namespace {

// The display text of a code from 0 to 64.
std::string groupText(std::uint8_t code) {
  if (code == 0) return "Factory";
  if (code <= kLowUGroups) return groupName('U', code);
  if (code <= kAGroupBase + kGroupsPerLetter) return groupName('A', code - kAGroupBase);
  return groupName('U', code - kUGroupBase);
}

}  // namespace

std::string prettyMIDIBank(std::uint8_t code, platform::OutputStream& log) {
  if (code <= kLastCode) return groupText(code);
  platform::logPrint(log, "Sample group out of expected range 0-64: " + std::to_string(code));
  return "";
}

std::string referenceText(std::uint8_t code) {
  if (code > kLastCode) return "code " + std::to_string(code);
  return groupText(code);
}

std::array<std::uint8_t, 256> codesInGroupOrder() {
  // Starts without values; the four ranges below fill it exactly, 9 + 24 + 32 + 191 = 256.
  std::array<std::uint8_t, 256> codes;
  std::size_t next = 0;
  auto append = [&](unsigned first, unsigned last) {
    // The counter is wider than a byte because a byte could never pass 0xFF, and the last range
    // would not end.
    for (unsigned code = first; code <= last; ++code)
      codes[next++] = static_cast<std::uint8_t>(code);
  };
  append(0, kLowUGroups);                                   // Factory, U1-U8
  append(kUGroupBase + kLowUGroups + 1, kLastCode);         // U9-U32
  append(kAGroupBase + 1, kAGroupBase + kGroupsPerLetter);  // A1-A32
  append(kLastCode + 1, 0xFF);                              // out of range
  return codes;
}
