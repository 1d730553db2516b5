#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/console.h"

namespace platform {
namespace {

// A standard descriptor that the caller left closed would be the number the system hands
// to the next file the tool opens, and the report printed to it would land in that file.
// Each closed one is opened on the null device first: for reading (0), for writing (1, 2).
// Going up from 0, the lower ones are open, so the null device gets the number sought.
void openClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      ::dup2(opened, descriptor);
      ::close(opened);
    }
  }
}

}  // namespace

// A write to a closed pipe, or past the file-size limit (ulimit -f), must fail like any
// other write, with its error, not end the process without a word.
void prepareStandardStreams() {
  openClosedStandardDescriptors();
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool isTerminal(int descriptor) { return ::isatty(descriptor) == 1; }

}  // namespace platform
