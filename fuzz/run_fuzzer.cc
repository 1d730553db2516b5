// Drives the whole run in-process, in memory, on an arbitrary input file and arbitrary
// option words.
//
// The fuzz input is: one byte giving the number of option words (up to 7), the words
// separated by zero bytes, then the input file's bytes, named in.syx.
//
// Checks: the status is 0, 1 or 2; the input is unchanged; any file the run created holds
// whole messages in the writer's form, in the input's order, and after a complete run (0
// or 2) one for each message of the input; a complete run that printed anything on
// standard output ended it with the name of the file it created.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command/command.h"
#include "fuzz_support.h"
#include "platform/memory_files.h"

namespace {

struct FuzzCase {
  std::vector<std::string> words;
  std::vector<std::uint8_t> input;
};

FuzzCase split(const std::uint8_t* data, std::size_t size) {
  FuzzCase fuzzCase;
  fuzzCase.words.emplace_back("sgrenum");
  std::size_t position = 0;
  std::size_t wordCount = size > 0 ? data[position++] % 8 : 0;
  for (std::size_t word = 0; word < wordCount && position < size; ++word) {
    std::string text;
    while (position < size && data[position] != 0) {
      text.push_back(static_cast<char>(data[position++]));
    }
    ++position;  // the separator
    fuzzCase.words.push_back(text);
  }
  if (position < size) fuzzCase.input.assign(data + position, data + size);
  return fuzzCase;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCase fuzzCase = split(data, size);
  platform::MemoryFileSystem files;
  files.add("in.syx", fuzzCase.input);

  platform::StringStream out;
  platform::StringStream err;
  int status = runEntry(fuzzCase.words, {out, err}, files);

  FUZZ_CHECK(status == 0 || status == 1 || status == 2);
  FUZZ_CHECK(*files.find("in.syx") == fuzzCase.input);
  const std::size_t inputSize = fuzzCase.input.size();
  FUZZ_CHECK(files.files().size() <= 2);
  for (const auto& [name, written] : files.files()) {
    if (name == "in.syx") continue;
    std::size_t reached = fuzz::checkWrittenMessages(written, fuzzCase.input);
    if (status == 1) continue;
    FUZZ_CHECK(reached == inputSize);
    const std::string last = "New SysEx filename: " + name + "\n";
    const std::string& text = out.text();
    FUZZ_CHECK(text.empty() || (text.size() >= last.size() &&
                                text.compare(text.size() - last.size(), last.size(), last) == 0));
  }
  return 0;
}
