#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tests/support/temp_directory.h"

// Stops the fuzzer with a message when an invariant does not hold.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzz {

/// Checks that `bytes`, written from `input`, are whole blocks in the form the writer
/// produces: start byte and identity, the bank and program bytes of the input block at the
/// same place (copied as they are, whatever their value), every other data byte below
/// 0x80, end bytes 0x00 0xF7.
inline void checkWrittenBlocks(const std::vector<std::uint8_t>& bytes,
                               const std::vector<std::uint8_t>& input) {
  FUZZ_CHECK(bytes.size() % 4690 == 0);
  for (std::size_t start = 0; start < bytes.size(); start += 4690) {
    FUZZ_CHECK(bytes[start] == 0xF0 && bytes[start + 1] == 0x01 && bytes[start + 2] == 0x30 &&
               bytes[start + 3] == 0x02);
    FUZZ_CHECK(start + 5 < input.size());
    FUZZ_CHECK(bytes[start + 4] == input[start + 4] && bytes[start + 5] == input[start + 5]);
    for (std::size_t index = start + 6; index < start + 4689; ++index) {
      FUZZ_CHECK(bytes[index] < 0x80);
    }
    FUZZ_CHECK(bytes[start + 4688] == 0x00 && bytes[start + 4689] == 0xF7);
  }
}

}  // namespace fuzz
