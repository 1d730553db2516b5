// Feeds arbitrary bytes to the codec and to the message reader and writer, in memory.
//
// Checks: pack_sysex then unpack_sysex gives the bytes back; packed data bytes stay below
// 0x80; unpacking has the documented length; every message read is written back in its
// place, a program as exactly 4,690 clean bytes, an edit buffer as 4,688, another message
// byte for byte; the batches reach the file whole, and the last one on flush(); and the
// input read in small pieces, as from a pipe, and decoded only in the names and references,
// as a run reads it, gives the same messages and the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/memory_files.h"
#include "sysex/block_reader.h"
#include "sysex/block_writer.h"
#include "sysex/codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void checkCodec(std::span<const std::uint8_t> bytes) {
  Bytes packed = pack_sysex(bytes);
  FUZZ_CHECK(packed.size() == packedLength(bytes.size()));
  FUZZ_CHECK(fuzz::allBelow0x80(packed));
  FUZZ_CHECK(unpack_sysex(packed) == Bytes(bytes.begin(), bytes.end()));

  Bytes unpacked = unpack_sysex(bytes);
  FUZZ_CHECK(unpacked.size() == unpackedLength(bytes.size()));
  FUZZ_CHECK(unpack_sysex(pack_sysex(unpacked)) == unpacked);
}

struct Copy {
  Bytes written;
  std::size_t messages = 0;
  bool complete = false;  // the reader came to the end of the input, not to a fault
  std::string failure;    // the reader's message when it came to a fault
};

// Reads every message of `bytes` with `decoding` and writes it back, read requests
// returning at most `piece` bytes (0: all there is).
Copy copyMessages(const Bytes& bytes, std::size_t piece, sysex::Decoding decoding) {
  platform::MemoryFileSystem files;
  files.add("in.syx", bytes);
  files.readPiece = piece;
  platform::Result<std::unique_ptr<platform::Input>> input = files.openForReading("in.syx");
  platform::Result<std::unique_ptr<platform::Output>> output = files.createNew("out.syx");
  FUZZ_CHECK(input.ok() && output.ok());
  const Bytes& file = *files.find("out.syx");

  Copy copy;
  sysex::BlockReader reader(*input.value());
  sysex::BatchWriter writer(*output.value());
  sysex::Message message;
  for (;;) {
    platform::Result<bool> next = reader.readNextMessage(message, decoding);
    if (!next.ok()) {
      copy.failure = next.failure().message;
      break;
    }
    if (!next.value()) {
      copy.complete = true;
      break;
    }
    std::uint64_t before = writer.accepted();
    FUZZ_CHECK(!writer.write(message));
    FUZZ_CHECK(writer.accepted() == before + sysex::writtenLength(message));
    FUZZ_CHECK(file.size() == writer.written());
    ++copy.messages;
  }
  FUZZ_CHECK(!writer.flush());
  FUZZ_CHECK(writer.written() == writer.accepted() && file.size() == writer.written());
  copy.written = file;
  return copy;
}

void checkMessages(const Bytes& bytes) {
  Copy whole = copyMessages(bytes, 0, sysex::Decoding::whole);
  std::size_t reached = fuzz::checkWrittenMessages(whole.written, bytes);
  if (whole.complete) FUZZ_CHECK(reached == bytes.size());

  // Again in pieces of a size that depends on the input, from 1 byte up (all at once when
  // the input is no longer), decoding only the names and references, as a run does: the
  // same bytes out. An input shorter than any program, read at once, would only be read
  // again the same way.
  const std::size_t piece = bytes.empty() ? 1 : 1 + (bytes.size() * 7 + bytes[0]) % 5000;
  if (piece >= bytes.size() && bytes.size() < sysex::kEditBufferBytesLength) return;
  Copy pieces =
      copyMessages(bytes, piece < bytes.size() ? piece : 0, sysex::Decoding::namesAndReferences);
  FUZZ_CHECK(pieces.written == whole.written);
  FUZZ_CHECK(pieces.messages == whole.messages && pieces.complete == whole.complete);
  FUZZ_CHECK(pieces.failure == whole.failure);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  // The codec works in groups of 7 and 8 bytes, a word at a time: a kilobyte shows every
  // shape it has (whole payloads go through it below, in the reader and the writer), and
  // longer inputs would only slow the search down.
  checkCodec(bytes.first(std::min<std::size_t>(size, 1024)));
  checkMessages({bytes.begin(), bytes.end()});
  return 0;
}
