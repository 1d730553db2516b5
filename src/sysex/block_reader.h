#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/failure.h"
#include "platform/file.h"
#include "sysex/block.h"

namespace sysex {

/// What a read of n bytes brought: the bytes that arrived, then zeros.
struct BytesRead {
  std::size_t arrived = 0;  // bytes that came from the file
  bool endOfFile = false;   // the file ended before all n bytes came
};

/// Fills `into` with the file's next bytes, reading until it is full, the file ends or a
/// read fails. What did not arrive is zero. Fails with the read's file error text.
platform::Result<BytesRead> readNextBytes(platform::InputFile& file, std::span<std::uint8_t> into);

/// readNextBytes for the start byte of a block, where the end of the file is the normal
/// end of the input.
platform::Result<BytesRead> readNextBytesAsInts(platform::InputFile& file,
                                                std::span<std::uint8_t> into);

/// Reads and decodes the next block; none at the end of the input. Fails on a bad start
/// byte, a foreign identity, a block cut short before its end bytes, or a read error.
platform::Result<std::optional<Block>> readNextBlock(platform::InputFile& file);

}  // namespace sysex
