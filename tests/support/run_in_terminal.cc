// Runs a command with its standard output and standard error on a pseudo-terminal, as in
// a terminal window, and writes every byte that reached the terminal to OUTPUT; exits with
// the command's status (125 when it cannot be started). The terminal passes bytes as they
// are (no "\n" to "\r\n"), so OUTPUT holds what the command wrote. With --stderr FILE,
// standard error goes to FILE instead, and only standard output is a terminal. With
// --hang-up-when FILE, the terminal is the command's own (its controlling terminal) and
// goes away once FILE exists, as a closed terminal window does: the command hears SIGHUP,
// and its writes to the terminal fail from then on.
//
//   run_in_terminal OUTPUT [--stderr FILE] [--hang-up-when FILE] -- COMMAND ARGUMENT...

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCannotStart = 125;

struct Request {
  std::string output;
  std::string errorFile;   // empty: standard error on the terminal too
  std::string hangUpWhen;  // empty: the terminal stays until the command ends
  std::vector<char*> command;
};

bool parse(int argc, char** argv, Request& request) {
  if (argc < 4) return false;
  request.output = argv[1];
  int index = 2;
  if (std::strcmp(argv[index], "--stderr") == 0 && index + 1 < argc) {
    request.errorFile = argv[index + 1];
    index += 2;
  }
  if (index + 1 < argc && std::strcmp(argv[index], "--hang-up-when") == 0) {
    request.hangUpWhen = argv[index + 1];
    index += 2;
  }
  if (index >= argc || std::strcmp(argv[index], "--") != 0) return false;
  for (++index; index < argc; ++index) request.command.push_back(argv[index]);
  request.command.push_back(nullptr);
  return request.command.size() > 1;
}

// The child: the terminal as its standard output (and error), nothing as its input.
[[noreturn]] void startCommand(int controller, int terminal, const Request& request) {
  close(controller);  // the terminal goes away once the controller's last copy is closed
  // A session of its own whose controlling terminal this is: its hang-up reaches it.
  if (!request.hangUpWhen.empty() && (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0)) {
    _exit(kCannotStart);
  }
  int nothing = open("/dev/null", O_RDONLY);
  if (nothing < 0) _exit(kCannotStart);
  dup2(nothing, 0);
  dup2(terminal, 1);
  if (request.errorFile.empty()) {
    dup2(terminal, 2);
  } else {
    int errors = open(request.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors < 0) _exit(kCannotStart);
    dup2(errors, 2);
    close(errors);
  }
  close(terminal);
  close(nothing);
  execvp(request.command[0], request.command.data());
  _exit(kCannotStart);
}

// The terminal's side of the pair, passing bytes as they are.
int openTerminal(int controller) {
  int terminal = open(ptsname(controller), O_RDWR | O_NOCTTY);
  if (terminal < 0) return -1;
  termios settings;
  if (tcgetattr(terminal, &settings) == 0) {
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no "\n" to "\r\n"
    tcsetattr(terminal, TCSANOW, &settings);
  }
  return terminal;
}

bool exists(const std::string& file) {
  struct stat status;
  return !file.empty() && stat(file.c_str(), &status) == 0;
}

// Everything the terminal received, until the last writer has closed it (EIO), or until
// `hangUpWhen` exists: then the terminal is closed on the command.
std::string readAll(int controller, const std::string& hangUpWhen) {
  std::string received;
  char buffer[4096];
  for (;;) {
    if (!hangUpWhen.empty()) {
      if (exists(hangUpWhen)) {
        close(controller);
        return received;
      }
      pollfd ready{controller, POLLIN, 0};
      if (poll(&ready, 1, 20) == 0) continue;
    }
    ssize_t count = read(controller, buffer, sizeof buffer);
    if (count > 0) {
      received.append(buffer, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      return received;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (!parse(argc, argv, request)) {
    std::fputs(
        "usage: run_in_terminal OUTPUT [--stderr FILE] [--hang-up-when FILE] -- COMMAND "
        "ARGUMENT...\n",
        stderr);
    return kCannotStart;
  }
  int controller = posix_openpt(O_RDWR | O_NOCTTY);
  if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) return kCannotStart;
  // Opened here and only inherited by the command: once the command has closed it, the
  // reads end, and nothing is lost to a command that ends before it is read.
  int terminal = openTerminal(controller);
  if (terminal < 0) return kCannotStart;
  pid_t child = fork();
  if (child < 0) return kCannotStart;
  if (child == 0) startCommand(controller, terminal, request);
  close(terminal);

  std::string received = readAll(controller, request.hangUpWhen);
  int status = 0;
  waitpid(child, &status, 0);
  std::FILE* output = std::fopen(request.output.c_str(), "wb");
  if (output == nullptr) return kCannotStart;
  std::fwrite(received.data(), 1, received.size(), output);
  std::fclose(output);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
