#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sysex/block.h"

namespace fixture {

/// A program to build test data from. Payload bytes that the recipe does not set are
/// pseudo-random over all 256 values, so the top-bit packing is exercised everywhere.
struct ProgramRecipe {
  std::uint8_t bankId = 0;
  std::uint8_t programId = 0;
  std::uint8_t layerAFirst = 0;   // reference at layer A offset 34
  std::uint8_t layerASecond = 0;  // reference at layer A offset 99
  std::uint8_t layerBFirst = 0;
  std::uint8_t layerBSecond = 0;
  /// The instrument number and category bytes set, by payload position (a35 is layer A's
  /// offset 35, b101 layer B's offset 101); the others stay pseudo-random.
  std::vector<std::pair<std::size_t, std::uint8_t>> instrumentBytes = {};
  std::string layerAName = "Layer A name";  // up to 20 bytes, padded with zeros
  std::string layerBName = "Layer B name";
  std::uint32_t seed = 1;
};

/// The decoded payload of the program.
sysex::Payload makePayload(const ProgramRecipe& recipe);

/// The 4,690 bytes of the program's block, in the clean form a writer produces.
std::vector<std::uint8_t> makeBlock(const ProgramRecipe& recipe);

/// The 4,688 bytes of the program as an edit buffer: a block without bank and program.
std::vector<std::uint8_t> makeEditBuffer(const ProgramRecipe& recipe);

/// Another message of the instrument: 0xF0 0x01 0x30 `type`, pseudo-random data bytes
/// below 0x80 and 0xF7, `length` bytes in all (at least 5).
std::vector<std::uint8_t> makeOtherMessage(std::uint8_t type, std::size_t length,
                                           std::uint32_t seed = 1);

/// The parts one after another, as a file holds its messages.
std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& parts);

/// `block` `times` over.
std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& block, std::size_t times);

/// Parses "bank=0,prgm=4,a34=8,a99=8,b34=0,b99=0,namea=Pad,nameb=Bass,seed=7" (every field
/// optional, "-" for all defaults) over `defaults`; the number and category bytes of each
/// reference are a35, a36, a100 and a101 (and b35...). None when a field is not understood.
std::optional<ProgramRecipe> parseRecipe(const std::string& text, ProgramRecipe defaults);

}  // namespace fixture
