#include "sysex/block_writer.h"

#include <algorithm>
#include <array>

void errWriter::write(std::span<const std::uint8_t> bytes) {
  if (err) return;
  platform::WriteResult result = w.writeAll(bytes);
  nbytes += result.written;
  err = std::move(result.error);
}

namespace sysex {
namespace {

// Where the parts of a block sit in it.
constexpr std::size_t kLocationOffset = kBlockIntroduction.size();  // Bank_id, Prgm_id
constexpr std::size_t kPackedOffset = 1 + kHeaderLength;
constexpr std::size_t kEndOffset = kPackedOffset + kPackedLength;

}  // namespace

std::optional<platform::Failure> writeBlock(platform::OutputFile& file, const SysExHdr& header,
                                            const Payload& payload) {
  std::array<std::uint8_t, kBlockLength> block;
  std::copy(kBlockIntroduction.begin(), kBlockIntroduction.end(), block.begin());
  block[kLocationOffset] = header.Bank_id;
  block[kLocationOffset + 1] = header.Prgm_id;
  packInto(payload, std::span(block).subspan<kPackedOffset, kPackedLength>());
  std::copy(kBlockEnding.begin(), kBlockEnding.end(), block.begin() + kEndOffset);

  errWriter writer{file, std::nullopt, 0};
  writer.write(block);
  if (writer.err) return platform::fatal(*writer.err);
  return std::nullopt;
}

}  // namespace sysex
