// Feeds arbitrary bytes to the codec and the block reader and writer.
//
// Checks: pack_sysex then unpack_sysex gives the bytes back; packed data bytes stay below
// 0x80; unpacking has the documented length; every block read is written back as exactly
// 4,690 clean bytes, handed to the file before the next block is read.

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
  std::size_t blocks = 0;
  sysex::BlockReader reader(input.value());
  sysex::Block block;
  for (;;) {
    platform::Result<bool> next = reader.readNextBlock(block);
    if (!next.ok() || !next.value()) break;
    FUZZ_CHECK(!sysex::writeBlock(output.value(), block.header, block.payload));
    ++blocks;
    FUZZ_CHECK(std::filesystem::file_size(outputName) == blocks * 4690);
  }
  FUZZ_CHECK(blocks * 4690 <= bytes.size() + 2 * blocks);
  FUZZ_CHECK(!output.value().close());
  fuzz::checkWrittenBlocks(fixture::readFileBytes(outputName), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  checkCodec(bytes);
  checkBlocks({bytes.begin(), bytes.end()});
  return 0;
}
