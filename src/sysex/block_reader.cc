#include "sysex/block_reader.h"

#include <algorithm>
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

platform::Result<BytesRead> readNextBytes(platform::InputFile& file,
                                          std::span<std::uint8_t> into) {
  // A pipe may hand over fewer bytes than asked for; only the end of the file or an
  // error stops the reading early.
  BytesRead result;
  while (result.arrived < into.size()) {
    platform::Result<std::size_t> count = file.read(into.subspan(result.arrived));
    if (!count.ok()) return count.failure();
    if (count.value() == 0) {
      result.endOfFile = true;
      break;
    }
    result.arrived += count.value();
  }
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(result.arrived), into.end(), 0);
  return result;
}

platform::Result<BytesRead> readNextBytesAsInts(platform::InputFile& file,
                                                std::span<std::uint8_t> into) {
  return readNextBytes(file, into);
}

platform::Result<std::optional<Block>> readNextBlock(platform::InputFile& file) {
  std::uint8_t start = 0;
  platform::Result<BytesRead> startRead = readNextBytesAsInts(file, {&start, 1});
  if (!startRead.ok()) return startRead.failure();
  if (startRead.value().endOfFile) return std::optional<Block>();
  if (start != kStartByte) return badStartByte();

  std::array<std::uint8_t, kHeaderLength> headerBytes;
  platform::Result<BytesRead> headerRead = readNextBytes(file, headerBytes);
  if (!headerRead.ok()) return headerRead.failure();
  // A header cut before its identity bytes reads as zeros there and fails this check.
  std::optional<Block> block(std::in_place);
  block->header = headerFromBytes(headerBytes);
  if (!isProphetProgramData(block->header.Device)) return foreignIdentity();

  std::array<std::uint8_t, kRestLength> rest;
  platform::Result<BytesRead> restRead = readNextBytes(file, rest);
  if (!restRead.ok()) return restRead.failure();
  std::size_t present = 1 + headerRead.value().arrived + restRead.value().arrived;
  // Zeros in place of missing bytes would make up a program; only the end bytes may lack.
  if (present < kProgramBytesLength) return cutShort(present);

  unpackInto(std::span(rest).first<kPackedLength>(), block->payload);
  return block;
}

}  // namespace sysex
