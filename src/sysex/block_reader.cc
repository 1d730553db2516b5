#include "sysex/block_reader.h"

#include <algorithm>
#include <array>
#include <string>

namespace sysex {
namespace {

platform::Failure badStartByte() {
  return {platform::Channel::standardError, "Not start of SysEx Program Data\n"};
}

// Unlike every other error, this one goes to standard output.
platform::Failure foreignIdentity() {
  return {platform::Channel::standardOutput, "ERROR: Not Prophet X/XL SysEx Program Data.\n"};
}

platform::Failure cutShort(std::size_t present) {
  return {platform::Channel::standardError, "ERROR: Program Data block cut short after " +
                                                std::to_string(present) + " of " +
                                                std::to_string(kBlockLength) + " bytes.\n"};
}

}  // namespace

BlockReader::BlockReader(platform::InputFile& file) : file_(file), chunk_(kChunkLength) {}

platform::Result<BytesRead> BlockReader::readNextBytes(std::span<std::uint8_t> into) {
  BytesRead result;
  while (result.arrived < into.size()) {
    if (chunkStart_ == chunkEnd_) {
      platform::Result<std::size_t> count = file_.read(chunk_);
      if (!count.ok()) return count.failure();
      if (count.value() == 0) {
        result.endOfFile = true;
        break;
      }
      chunkStart_ = 0;
      chunkEnd_ = count.value();
    }
    std::size_t count = std::min(chunkEnd_ - chunkStart_, into.size() - result.arrived);
    std::copy_n(chunk_.begin() + static_cast<std::ptrdiff_t>(chunkStart_), count,
                into.begin() + static_cast<std::ptrdiff_t>(result.arrived));
    chunkStart_ += count;
    result.arrived += count;
  }
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(result.arrived), into.end(), 0);
  return result;
}

platform::Result<BytesRead> BlockReader::viewNextBytes(std::span<std::uint8_t> spare,
                                                       std::span<const std::uint8_t>& view) {
  if (chunkEnd_ - chunkStart_ >= spare.size()) {
    view = std::span(chunk_).subspan(chunkStart_, spare.size());
    chunkStart_ += spare.size();
    return BytesRead{spare.size(), false};
  }
  view = spare;
  return readNextBytes(spare);
}

platform::Result<BytesRead> BlockReader::readNextBytesAsInts(std::span<std::uint8_t> into) {
  return readNextBytes(into);
}

platform::Result<bool> BlockReader::readNextBlock(Block& block) {
  std::uint8_t start = 0;
  platform::Result<BytesRead> startRead = readNextBytesAsInts({&start, 1});
  if (!startRead.ok()) return startRead.failure();
  if (startRead.value().endOfFile) return false;
  if (start != kStartByte) return badStartByte();

  std::array<std::uint8_t, kHeaderLength> headerBytes;
  platform::Result<BytesRead> headerRead = readNextBytes(headerBytes);
  if (!headerRead.ok()) return headerRead.failure();
  // A header cut before its identity bytes reads as zeros there and fails this check.
  block.header = headerFromBytes(headerBytes);
  if (!isProphetProgramData(block.header.Device)) return foreignIdentity();

  std::array<std::uint8_t, kRestLength> spare;
  std::span<const std::uint8_t> rest;
  platform::Result<BytesRead> restRead = viewNextBytes(spare, rest);
  if (!restRead.ok()) return restRead.failure();
  std::size_t present = 1 + headerRead.value().arrived + restRead.value().arrived;
  // Zeros in place of missing bytes would make up a program; only the end bytes may lack.
  if (present < kProgramBytesLength) return cutShort(present);

  unpackInto(rest.first(kPackedLength), block.payload);
  return true;
}

}  // namespace sysex
