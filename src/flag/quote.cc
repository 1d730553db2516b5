/*
 * Turns arbitrary bytes into a double-quoted, escaped string. The quoting loop takes one decoded
 * sequence off the front at a time, and the code point decides whether its bytes are copied as
 * they stand or replaced by an escape. A broken sequence still yields a length of 1, so the loop
 * moves on whatever the input holds. Nothing is kept between calls.
 */
#include "flag/quote.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace flag {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Must be sorted by first and free of overlaps: isPrintable does a binary search on first and then
// tests a single range.
constexpr CodePointRange kPrintableRanges[] = {
#include "flag/printable_table.inc"
};

constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t codePoint;  // kInvalid for a byte that does not start a valid sequence
  std::size_t length;
};

bool isContinuation(std::uint8_t byte, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
  return byte >= low && byte <= high;
}

// Decodes one UTF-8 sequence. Overlong forms, surrogates, code points above U+10FFFF and
// cut-off sequences are invalid; then only the first byte is consumed, so each byte of a
// broken sequence is escaped on its own.
Decoded decodeOne(std::string_view text) {
  auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
  // Read without a size check, so text must not be empty; the loop in quote sees to that.
  std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would encode less than U+0800; after ED one above 9F would
    // give a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kInvalid, 1};
  }
  if (text.size() < length || !isContinuation(byte(1), low, high)) return {kInvalid, 1};
  // The mask keeps the lead's payload bits: 0x1F for length 2. For C3 A9 that gives 3, then (3 <<
  // 6) | 0x29 = 0xE9.
  char32_t codePoint = lead & (0xFF >> (length + 1));
  for (std::size_t index = 1; index < length; ++index) {
    if (index > 1 && !isContinuation(byte(index))) return {kInvalid, 1};
    codePoint = (codePoint << 6) | (byte(index) & 0x3F);
  }
  return {codePoint, length};
}

void appendHex(std::string& out, char prefix, std::uint32_t value, int digits) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

char shortEscape(char32_t codePoint) {
  switch (codePoint) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      // Zero is false in appendEscaped, so NUL and the rest go on to a numeric escape.
      return 0;
  }
}

void appendEscaped(std::string& out, char32_t codePoint) {
  if (char letter = shortEscape(codePoint)) {
    out.push_back('\\');
    out.push_back(letter);
  } else if (codePoint < 0x20 || codePoint == 0x7F) {
    // U+0085 must not come here: \x85 would read as a raw invalid byte.
    appendHex(out, 'x', codePoint, 2);
  } else if (codePoint < 0x10000) {
    appendHex(out, 'u', codePoint, 4);
  } else {
    appendHex(out, 'U', codePoint, 8);
  }
}

}  // namespace

bool isPrintable(char32_t codePoint) {
  // The common case first: ASCII from the space to the tilde is printable.
  if (codePoint >= 0x20 && codePoint < 0x7F) return true;
  // Finds the first range that starts after codePoint; only the one before it can hold codePoint,
  // and at the beginning there is none.
  auto after = std::upper_bound(
      std::begin(kPrintableRanges), std::end(kPrintableRanges), codePoint,
      [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return after != std::begin(kPrintableRanges) && codePoint <= std::prev(after)->last;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    Decoded decoded = decodeOne(text);
    if (decoded.codePoint == kInvalid) {
      appendHex(out, 'x', static_cast<std::uint8_t>(text[0]), 2);
    } else if (decoded.codePoint == '"' || decoded.codePoint == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(decoded.codePoint));
    } else if (isPrintable(decoded.codePoint)) {
      out.append(text.substr(0, decoded.length));
    } else {
      appendEscaped(out, decoded.codePoint);
    }
    text.remove_prefix(decoded.length);
  }
  out.push_back('"');
  return out;
}

}  // namespace flag
