#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/file.h"
#include "sysex/block.h"

/// The output side of one block: writes until the first failure, then skips the rest.
struct errWriter {
  platform::OutputFile& w;
  std::optional<std::string> err;  // the first write's file error text
  std::size_t nbytes = 0;          // bytes written so far

  void write(std::span<const std::uint8_t> bytes);
  void writeStringAsBytes(std::string_view text);
};

namespace sysex {

/// Writes one block of exactly 4,690 bytes: the fixed start and identity, the header's
/// bank and program, the packed payload and the end bytes 0x00 0xF7. Fails with the file
/// error text of the first failed write.
std::optional<platform::Failure> writeBlock(platform::OutputFile& file, const SysExHdr& header,
                                            const Payload& payload);

}  // namespace sysex
