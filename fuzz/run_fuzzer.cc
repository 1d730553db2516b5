// Drives the whole renumbering run in-process on an arbitrary input file and arbitrary
// option words, in a temporary folder.
//
// The fuzz input is: one byte giving the number of option words (up to 7), the words
// separated by zero bytes, then the input file's bytes. Slashes are taken out of the words
// so that every file the run opens or creates is inside the folder.
//
// Checks: the status is 0, 1 or 2; the input is unchanged; any file the run created holds
// whole messages in the writer's form, in the input's order, and after a complete run (0
// or 2) one for each message of the input.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/entry.h"
#include "fuzz_support.h"

namespace {

struct FuzzCase {
  std::vector<std::string> words;
  std::vector<std::uint8_t> input;
};

FuzzCase split(const std::uint8_t* data, std::size_t size) {
  FuzzCase fuzzCase;
  fuzzCase.words.push_back("sgrenum");
  std::size_t position = 0;
  std::size_t wordCount = size > 0 ? data[position++] % 8 : 0;
  for (std::size_t word = 0; word < wordCount && position < size; ++word) {
    std::string text;
    while (position < size && data[position] != 0)
      text.push_back(static_cast<char>(data[position++]));
    ++position;  // the separator
    std::replace(text.begin(), text.end(), '/', '_');
    fuzzCase.words.push_back(text);
  }
  if (position < size) fuzzCase.input.assign(data + position, data + size);
  return fuzzCase;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCase fuzzCase = split(data, size);
  fixture::TempDirectory directory;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory.file(""));
  fixture::writeFileBytes("in.syx", fuzzCase.input);

  platform::NullStream nowhere;
  int status = runEntry(fuzzCase.words, {nowhere, nowhere});

  FUZZ_CHECK(status == 0 || status == 1 || status == 2);
  FUZZ_CHECK(fixture::readFileBytes("in.syx") == fuzzCase.input);
  const std::size_t inputSize = fuzzCase.input.size();
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename() == "in.syx" || !entry.is_regular_file()) continue;
    std::vector<std::uint8_t> written = fixture::readFileBytes(entry.path().string());
    std::size_t reached = fuzz::checkWrittenMessages(written, fuzzCase.input);
    if (status != 1) FUZZ_CHECK(reached >= inputSize && reached <= inputSize + 2);
  }
  std::filesystem::current_path(previous);
  return 0;
}
