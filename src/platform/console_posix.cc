#include <signal.h>

#include "platform/console.h"

namespace platform {

// A write to a closed pipe, or past the file-size limit (ulimit -f), must fail like any
// other write, with its error, not end the process without a word.
void prepareStandardStreams() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
