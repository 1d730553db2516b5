#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include "platform/arguments.h"
#include "platform/utf16.h"

namespace platform {

// argv holds the words in the ANSI code page, which cannot carry every name; the UTF-16
// command line can.
std::vector<std::string> commandLineWords(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> words;
  if (wide == nullptr) return words;
  for (int index = 0; index < count; ++index) words.push_back(wideToUtf8(wide[index]));
  LocalFree(wide);
  return words;
}

}  // namespace platform
