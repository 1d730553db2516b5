// Writes Program Data files for the tests, the demo and the benchmarks.
//
//   make_fixture OUTPUT [--repeat COUNT] RECIPE...
//   make_fixture OUTPUT --random SEED LENGTH
//
// Each RECIPE is one program (see parseRecipe); with --repeat the RECIPEs are cycled until COUNT
// programs are written. Bank and program ids default to the program's place in the file,
// the seed to its index. Blocks are streamed, so large files take little memory. With
// --random the file holds LENGTH pseudo-random bytes, the same for the same SEED.

#include <cstdio>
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
    std::optional<fixture::ProgramRecipe> recipe =
        fixture::parseRecipe(words[index % words.size()], defaultsFor(index));
    if (!recipe) {
      std::fprintf(stderr, "make_fixture: bad program recipe: %s\n",
                   words[index % words.size()].c_str());
      return 2;
    }
    std::vector<std::uint8_t> block = fixture::makeBlock(*recipe);
    std::fwrite(block.data(), 1, block.size(), output);
  }
  return std::fclose(output) == 0 ? 0 : 1;
}
