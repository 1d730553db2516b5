// Makes instrument libraries for the tests and the benchmarks: folders of empty archives
// named like the instruments, laid out as the instrument imports them.
//
//   make_library DIR [--drive] WORD...
//
// Each WORD is one of:
//   GROUP/NN=NAME,NAME...  instruments in group folder GROUP (f00, u07, p00...), category
//                          folder NN (01 Ambience to 17 Winds); a "|" in a NAME is stored
//                          as "_", as on Windows
//   --raw PATH             an empty file at PATH inside DIR, whatever its name
//   --full SHIFT           every group and category full: 100 instruments each, named
//                          after the group, category and number they stand at, with the
//                          groups' names rotated by SHIFT folders (f00, u00-u31, p00-p31)
// With --drive the instruments that follow are folders NAME holding NAME.grp, as on a
// copy of the instrument's own drive, instead of NAME.zip.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/library.h"

namespace {

namespace fs = std::filesystem;

bool touch(const fs::path& file) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  std::ofstream stream(file, std::ios::binary);
  return static_cast<bool>(stream);
}

std::string categoryFolder(unsigned number) {
  char prefix[4];
  std::snprintf(prefix, sizeof prefix, "%02u ", number);
  return prefix + std::string(library::categoryName(static_cast<std::uint8_t>(number - 1)));
}

bool addInstrument(const fs::path& category, std::string name, bool drive) {
  std::replace(name.begin(), name.end(), '|', '_');
  if (drive) return touch(category / name / (name + ".grp"));
  return touch(category / (name + ".zip"));
}

// "u07/14=Cello,Viola"
bool addWord(const fs::path& root, const std::string& word, bool drive) {
  std::size_t slash = word.find('/');
  std::size_t equals = word.find('=');
  if (slash == std::string::npos || equals == std::string::npos || equals < slash) return false;
  unsigned number = static_cast<unsigned>(std::atoi(word.substr(slash + 1, equals).c_str()));
  if (number < 1 || number > library::kCategoryCount) return false;
  fs::path category = root / word.substr(0, slash) / categoryFolder(number);
  std::string names = word.substr(equals + 1);
  for (std::size_t start = 0; start <= names.size();) {
    std::size_t comma = std::min(names.find(',', start), names.size());
    if (!addInstrument(category, names.substr(start, comma - start), drive)) return false;
    start = comma + 1;
  }
  return true;
}

std::vector<std::string> groupFolders() {
  std::vector<std::string> folders = {"f00"};
  for (char letter : {'u', 'p'}) {
    for (unsigned number = 0; number < 32; ++number) {
      char folder[8];
      std::snprintf(folder, sizeof folder, "%c%02u", letter, number);
      folders.push_back(folder);
    }
  }
  return folders;
}

bool addFull(const fs::path& root, unsigned shift, bool drive) {
  std::vector<std::string> folders = groupFolders();
  for (std::size_t group = 0; group < folders.size(); ++group) {
    const std::string& namedAfter = folders[(group + shift) % folders.size()];
    for (unsigned category = 1; category <= library::kCategoryCount; ++category) {
      fs::path folder = root / folders[group] / categoryFolder(category);
      for (unsigned number = 0; number < library::kMostInstruments; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "%s %02u %02u", namedAfter.c_str(), category, number);
        if (!addInstrument(folder, name, drive)) return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: make_library DIR [--drive] WORD...\n", stderr);
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code error;
  fs::create_directories(root, error);
  bool drive = false;
  for (int index = 2; index < argc; ++index) {
    const std::string word = argv[index];
    bool made = true;
    if (word == "--drive") {
      drive = true;
    } else if ((word == "--raw" || word == "--full") && index + 1 < argc) {
      const std::string value = argv[++index];
      made = word == "--raw"
                 ? touch(root / value)
                 : addFull(root, static_cast<unsigned>(std::atoi(value.c_str())), drive);
    } else {
      made = addWord(root, word, drive);
    }
    if (!made) {
      std::fprintf(stderr, "make_library: cannot make %s\n", word.c_str());
      return 1;
    }
  }
  return 0;
}
