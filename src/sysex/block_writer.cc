#include "sysex/block_writer.h"

#include <array>

void errWriter::write(std::span<const std::uint8_t> bytes) {
  if (err) return;
  platform::WriteResult result = w.writeAll(bytes);
  nbytes += result.written;
  err = std::move(result.error);
}

void errWriter::writeStringAsBytes(std::string_view text) {
  write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

namespace sysex {

std::optional<platform::Failure> writeBlock(platform::OutputFile& file, const SysExHdr& header,
                                            const Payload& payload) {
  std::array<std::uint8_t, kPackedLength> packed;
  packInto(payload, packed);
  const std::array<std::uint8_t, 2> location = {header.Bank_id, header.Prgm_id};

  errWriter writer{file, std::nullopt, 0};
  writer.writeStringAsBytes({kBlockIntroduction, sizeof kBlockIntroduction - 1});
  writer.write(location);
  writer.write(packed);
  writer.write(kBlockEnding);
  if (writer.err) return platform::fatal(*writer.err);
  return std::nullopt;
}

}  // namespace sysex
