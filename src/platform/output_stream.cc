/*
 * Replaces control characters with "?" in text bound for a terminal, where they could move the
 * cursor or change colours; for other streams the text passes unchanged.
 */
#include "platform/output_stream.h"

#include <cstddef>

namespace platform {
namespace {

constexpr unsigned char kUtf8C1Lead = 0xC2;  // the first byte of U+0080-U+00BF
constexpr unsigned char kUtf8C1Last = 0x9F;  // the second byte of U+009F

bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool isC1Control(std::string_view text, std::size_t index) {
  if (index + 1 >= text.size()) return false;
  const auto lead = static_cast<unsigned char>(text[index]);
  const auto next = static_cast<unsigned char>(text[index + 1]);
  // U+009B is C2 9B and matches; U+00A0 is C2 A0, beyond the last control, and is kept.
  return lead == kUtf8C1Lead && next >= 0x80 && next <= kUtf8C1Last;
}

std::string withoutControls(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (isC1Control(text, index)) {
      result += '?';
      // Skips the second byte, so that one character gives one "?".
      ++index;
    } else if (isControlByte(static_cast<unsigned char>(text[index]))) {
      result += '?';
    } else {
      result += text[index];
    }
  }
  return result;
}

}  // namespace

std::string shown(const OutputStream& stream, std::string_view text) {
  if (!stream.isTerminal()) return std::string(text);
  return withoutControls(text);
}

std::string shownLine(const OutputStream& stream, std::string_view line) {
  if (!stream.isTerminal()) return std::string(line);
  // Only a final line break survives: in a two-line text, the one between the lines becomes "?".
  const bool lineBreak = !line.empty() && line.back() == '\n';
  if (lineBreak) line.remove_suffix(1);
  return withoutControls(line) + (lineBreak ? "\n" : "");
}

}  // namespace platform
