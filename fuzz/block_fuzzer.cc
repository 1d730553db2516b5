// Feeds arbitrary bytes to the codec and the block reader and writer.
//
// Checks: pack_sysex then unpack_sysex gives the bytes back; packed data bytes stay below
// 0x80; unpacking has the documented length; every message read is written back in its
// place, a program as exactly 4,690 clean bytes, an edit buffer as 4,688, another message
// byte for byte; the batches reach the file whole, and the last one on flush().

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "sysex/block_reader.h"
#include "sysex/block_writer.h"
#include "sysex/codec.h"

namespace {

void checkCodec(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> packed = pack_sysex(bytes);
  FUZZ_CHECK(packed.size() == packedLength(bytes.size()));
  for (std::uint8_t byte : packed) FUZZ_CHECK(byte < 0x80);
  FUZZ_CHECK(unpack_sysex(packed) == std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

  std::vector<std::uint8_t> unpacked = unpack_sysex(bytes);
  FUZZ_CHECK(unpacked.size() == unpackedLength(bytes.size()));
  FUZZ_CHECK(unpack_sysex(pack_sysex(unpacked)) == unpacked);
}

void checkBlocks(const std::vector<std::uint8_t>& bytes) {
  static fixture::TempDirectory directory;
  const std::string inputName = directory.file("in.syx");
  const std::string outputName = directory.file("out.syx");
  fixture::writeFileBytes(inputName, bytes);
  std::filesystem::remove(outputName);

  platform::Result<platform::InputFile> input = platform::InputFile::open(inputName);
  platform::Result<platform::OutputFile> output = platform::OutputFile::createNew(outputName);
  FUZZ_CHECK(input.ok() && output.ok());
  sysex::BlockReader reader(input.value());
  sysex::BatchWriter writer(output.value());
  sysex::Message message;
  bool complete = false;
  for (;;) {
    platform::Result<bool> next = reader.readNextMessage(message);
    if (!next.ok()) break;
    if (!next.value()) {
      complete = true;
      break;
    }
    std::uint64_t before = writer.accepted();
    FUZZ_CHECK(!writer.write(message));
    FUZZ_CHECK(writer.accepted() == before + sysex::writtenLength(message));
    FUZZ_CHECK(std::filesystem::file_size(outputName) == writer.written());
  }
  FUZZ_CHECK(!writer.flush());
  FUZZ_CHECK(writer.written() == writer.accepted());
  FUZZ_CHECK(std::filesystem::file_size(outputName) == writer.written());
  FUZZ_CHECK(!output.value().close());
  std::size_t reached = fuzz::checkWrittenMessages(fixture::readFileBytes(outputName), bytes);
  if (complete) FUZZ_CHECK(reached >= bytes.size() && reached <= bytes.size() + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  checkCodec(bytes);
  checkBlocks({bytes.begin(), bytes.end()});
  return 0;
}
