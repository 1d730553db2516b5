// Writes SysEx files for the tests, the demo and the benchmarks.
//
//   make_fixture OUTPUT [--repeat COUNT] MESSAGE...
//   make_fixture OUTPUT --random SEED LENGTH
//
// Each MESSAGE is one of:
//   RECIPE             a Program Data block (see parseRecipe)
//   edit:RECIPE        an Edit Buffer Data block of that program
//   other:TYPE:LENGTH  another message of the instrument, TYPE in hex (other:5c:325 is a
//                      playlist-sized message of type 0x5C), LENGTH bytes from 0xF0 to 0xF7
// With --repeat the MESSAGEs are cycled until COUNT are written. Bank and program ids
// default to the message's place in the file, the seed to its index. Messages are
// streamed, so large files take little memory. With --random the file holds LENGTH
// pseudo-random bytes, the same for the same SEED.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

int usage() {
  std::fputs(
      "usage: make_fixture OUTPUT [--repeat COUNT] RECIPE...\n"
      "       make_fixture OUTPUT --random SEED LENGTH\n",
      stderr);
  return 2;
}

int writeRandom(std::FILE* output, std::uint32_t seed, unsigned long length) {
  std::uint32_t state = seed * 2654435761u + 1;
  for (unsigned long index = 0; index < length; ++index) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    std::fputc(static_cast<int>(state >> 24), output);
  }
  return std::fclose(output) == 0 ? 0 : 1;
}

fixture::ProgramRecipe defaultsFor(unsigned index) {
  fixture::ProgramRecipe recipe;
  recipe.bankId = static_cast<std::uint8_t>((index / 128) % 4);
  recipe.programId = static_cast<std::uint8_t>(index % 128);
  recipe.layerAName = "Program " + std::to_string(index + 1);
  recipe.layerBName = "Layer B " + std::to_string(index + 1);
  recipe.seed = index + 1;
  return recipe;
}

// "5c:325": the type in hex, a colon, the length in decimal.
std::optional<std::vector<std::uint8_t>> makeOther(const std::string& typeAndLength) {
  std::size_t colon = typeAndLength.find(':');
  if (colon == std::string::npos) return std::nullopt;
  unsigned long type = std::strtoul(typeAndLength.substr(0, colon).c_str(), nullptr, 16);
  unsigned long length = std::strtoul(typeAndLength.substr(colon + 1).c_str(), nullptr, 10);
  if (type > 0x7F || length < 5) return std::nullopt;
  return fixture::makeOtherMessage(static_cast<std::uint8_t>(type), length);
}

std::optional<std::vector<std::uint8_t>> makeMessage(const std::string& word, unsigned index) {
  const std::string editPrefix = "edit:";
  const std::string otherPrefix = "other:";
  if (word.starts_with(otherPrefix)) return makeOther(word.substr(otherPrefix.size()));
  bool edit = word.starts_with(editPrefix);
  std::optional<fixture::ProgramRecipe> recipe =
      fixture::parseRecipe(edit ? word.substr(editPrefix.size()) : word, defaultsFor(index));
  if (!recipe) return std::nullopt;
  return edit ? fixture::makeEditBuffer(*recipe) : fixture::makeBlock(*recipe);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) return usage();
  std::string outputName = words.front();
  words.erase(words.begin());
  bool random = words.size() == 3 && words.front() == "--random";
  unsigned count = 0;
  if (words.size() >= 2 && words.front() == "--repeat") {
    count = static_cast<unsigned>(std::stoul(words[1]));
    words.erase(words.begin(), words.begin() + 2);
  }
  if (count == 0) count = static_cast<unsigned>(words.size());
  if (words.empty() && count > 0) return usage();

  std::FILE* output = std::fopen(outputName.c_str(), "wb");
  if (output == nullptr) {
    std::perror(outputName.c_str());
    return 1;
  }
  if (random) {
    return writeRandom(output, static_cast<std::uint32_t>(std::stoul(words[1])),
                       std::stoul(words[2]));
  }
  for (unsigned index = 0; index < count; ++index) {
    const std::string& word = words[index % words.size()];
    std::optional<std::vector<std::uint8_t>> message = makeMessage(word, index);
    if (!message) {
      std::fprintf(stderr, "make_fixture: bad message: %s\n", word.c_str());
      return 2;
    }
    std::fwrite(message->data(), 1, message->size(), output);
  }
  return std::fclose(output) == 0 ? 0 : 1;
}
