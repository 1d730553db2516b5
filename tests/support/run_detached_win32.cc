// Windows only: runs a command as a process with no console and no standard handles, as a
// program started from a shortcut or a service may be, and exits with its exit code (125
// when it cannot be started).
//
//   run_detached PROGRAM ARGUMENT...

#include <windows.h>

#include <string>

namespace {

// One word of a command line, quoted so that the started program's runtime reads it back
// as it was: backslashes before a quote, and the quote itself, escaped.
std::string quoted(const std::string& word) {
  std::string result = "\"";
  std::size_t backslashes = 0;
  for (char character : word) {
    if (character == '\\') {
      ++backslashes;
      continue;
    }
    result.append(character == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    result += character;
  }
  result.append(backslashes * 2, '\\');
  return result + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 125;
  std::string commandLine;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) commandLine += ' ';
    commandLine += quoted(argv[index]);
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and every standard handle left null
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                      nullptr, nullptr, &startup, &process)) {
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 125;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
