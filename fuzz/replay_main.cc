// Runs a fuzz target once on each file named on the command line, so the seed corpus and
// every input that once broke the tool are replayed by the ordinary test suite.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "temp_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  int replayed = 0;
  for (int index = 1; index < argc; ++index) {
    std::filesystem::path path(argv[index]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) files.push_back(entry);
    } else {
      files.push_back(path);
    }
    for (const auto& file : files) {
      std::vector<std::uint8_t> bytes = fixture::readFileBytes(file.string());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  return replayed > 0 ? 0 : 1;
}
