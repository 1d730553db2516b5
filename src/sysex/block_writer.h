#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/failure.h"
#include "platform/file.h"
#include "sysex/block.h"

/// The output side of one block: writes until the first failure, then skips the rest.
struct errWriter {
  platform::OutputFile& w;
  std::optional<std::string> err;  // the first write's file error text
  std::size_t nbytes = 0;          // bytes written so far

  void write(std::span<const std::uint8_t> bytes);
};

namespace sysex {

/// Writes one block of exactly 4,690 bytes: the fixed start and identity, the header's
/// bank and program, the packed payload and the end bytes 0x00 0xF7. The block is handed
/// to the system in one write, so a block is either on its way to the file or not begun.
/// Fails with the file error text of the write.
std::optional<platform::Failure> writeBlock(platform::OutputFile& file, const SysExHdr& header,
                                            const Payload& payload);

}  // namespace sysex
