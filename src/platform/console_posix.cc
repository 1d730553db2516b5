#include <signal.h>

#include "platform/console.h"

namespace platform {

// A write to a closed pipe must fail like any other write, not end the process.
void prepareStandardStreams() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
