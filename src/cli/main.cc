#include <string>
#include <vector>

#include "cli/entry.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  platform::prepareStandardStreams();
  std::vector<std::string> words(argv, argv + argc);
  return runEntry(words, {platform::standardOutput(), platform::standardError()});
}
