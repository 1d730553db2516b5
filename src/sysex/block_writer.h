#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/failure.h"
#include "platform/file.h"
#include "sysex/block.h"

/// The output side of one message: writes until the first failure, then skips the rest.
struct errWriter {
  platform::OutputFile& w;
  std::optional<std::string> err;  // the first write's file error text
  std::size_t nbytes = 0;          // bytes written so far

  void write(std::span<const std::uint8_t> bytes);
};

namespace sysex {

/// The number of bytes `message` takes on output: 4,690 for a program, 4,688 for an edit
/// buffer, its own length for another message.
std::size_t writtenLength(const Message& message);

/// Lays `message` out as it is written, into the first writtenLength(message) bytes of
/// `into`. A program or edit buffer gets the fixed start and identity, a program the
/// header's bank and program, then the packed payload and the end bytes 0x00 0xF7;
/// another message is copied as it is.
void layOut(const Message& message, std::span<std::uint8_t> into);

/// Writes one message, laid out as above, in one write, so a message is either on its
/// way to the file or not begun. Fails with the file error text of the write.
std::optional<platform::Failure> writeMessage(platform::OutputFile& file, const Message& message);

}  // namespace sysex
