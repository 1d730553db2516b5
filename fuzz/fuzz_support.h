#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

// Stops the fuzzer with a message when an invariant does not hold.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// The checks below look at every byte; left out of the coverage instrumentation, they
// cost little, and coverage of the checks themselves guides the search nowhere.
#if defined(__clang__)
#define FUZZ_NOT_COVERED __attribute__((no_sanitize("coverage"), noinline))
#else
#define FUZZ_NOT_COVERED
#endif

namespace fuzz {

/// True when no byte of `bytes` has its top bit set.
FUZZ_NOT_COVERED inline bool allBelow0x80(std::span<const std::uint8_t> bytes) {
  std::uint8_t any = 0;
  for (std::uint8_t byte : bytes) any |= byte;
  return any < 0x80;
}

/// Checks that `bytes`, written from `input`, are whole messages in the form the writer
/// produces, in the order of the input: a program as a 4,690-byte block (start byte and
/// identity, the bank and program bytes of the input block copied as they are, every other
/// data byte below 0x80, end bytes 0x00 0xF7), an edit buffer likewise in 4,688 bytes
/// without bank and program, another message of the instrument byte for byte. A program's
/// end bytes in the input are any two, or fewer before an F0 (the next message's start) or
/// the input's end. Returns how far into the input the written messages reach.
FUZZ_NOT_COVERED inline std::size_t checkWrittenMessages(const std::vector<std::uint8_t>& bytes,
                                                         const std::vector<std::uint8_t>& input) {
  std::size_t in = 0;
  std::size_t out = 0;
  while (out < bytes.size()) {
    FUZZ_CHECK(in + 4 <= input.size());
    FUZZ_CHECK(input[in] == 0xF0 && input[in + 1] == 0x01 && input[in + 2] == 0x30);
    const std::uint8_t type = input[in + 3];
    FUZZ_CHECK(type < 0x80);
    if (type == 0x02 || type == 0x03) {
      const std::size_t length = type == 0x02 ? 4690 : 4688;
      FUZZ_CHECK(out + length <= bytes.size() && in + length <= input.size() + 2);
      // A message cut inside, an F0 or F7 before its end bytes, is never read as whole.
      const auto inside = input.begin() + static_cast<std::ptrdiff_t>(in + 4);
      const auto ends =
          input.begin() + static_cast<std::ptrdiff_t>(std::min(in + length - 2, input.size()));
      FUZZ_CHECK(std::none_of(inside, ends, [](std::uint8_t b) { return b == 0xF0 || b == 0xF7; }));
      FUZZ_CHECK(bytes[out] == 0xF0 && bytes[out + 1] == 0x01 && bytes[out + 2] == 0x30 &&
                 bytes[out + 3] == type);
      std::size_t packed = out + 4;
      if (type == 0x02) {
        FUZZ_CHECK(bytes[out + 4] == input[in + 4] && bytes[out + 5] == input[in + 5]);
        packed += 2;
      }
      FUZZ_CHECK(allBelow0x80(std::span(bytes).subspan(packed, out + length - 2 - packed)));
      FUZZ_CHECK(bytes[out + length - 2] == 0x00 && bytes[out + length - 1] == 0xF7);
      // The input's end bytes, up to an F0 among them: the next message's start.
      in += length - 2;
      for (int end = 0; end < 2 && in < input.size() && input[in] != 0xF0; ++end) ++in;
      out += length;
      continue;
    }
    std::size_t end = in + 4;
    while (end < input.size() && input[end] < 0x80) ++end;
    FUZZ_CHECK(end < input.size() && input[end] == 0xF7);
    const std::size_t length = end + 1 - in;
    FUZZ_CHECK(length <= 65536 && out + length <= bytes.size());
    FUZZ_CHECK(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(out),
                          bytes.begin() + static_cast<std::ptrdiff_t>(out + length),
                          input.begin() + static_cast<std::ptrdiff_t>(in)));
    in += length;
    out += length;
  }
  return in;
}

}  // namespace fuzz
