/*
 * Turns a stopping signal into a flag that running code polls through interrupted(), and holds two
 * slots of file names for the handler to unlink when a second signal comes. InterruptStopsTheJob
 * clears the flag before it installs the handler, and puts the earlier handlers back when
 * destroyed.
 */
#include "cli/signals.h"

#include <unistd.h>

#include <algorithm>

namespace cli {
namespace {

std::atomic<bool> interruptedFlag{false};

std::array<Unfinished, 2> unfinishedFiles;

void removeUnfinishedFiles() {
  for (Unfinished& file : unfinishedFiles) {
    if (file.armed.exchange(false)) (void)::unlink(file.name.data());
  }
}

// The first signal stops the job; a second one ends the process at once, as it would have,
// its unfinished files removed first.
extern "C" void onInterrupt(int signal) {
  if (interruptedFlag.exchange(true)) {
    removeUnfinishedFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

}  // namespace

bool interrupted() { return interruptedFlag.load(); }

Unfinished* keepUnfinished(const std::string& name) {
  for (Unfinished& file : unfinishedFiles) {
    // A name of 4095 characters still leaves room for the terminator; 4096 does not fit.
    if (file.armed.load() || name.size() >= file.name.size()) continue;
    std::copy(name.begin(), name.end(), file.name.begin());
    file.name[name.size()] = '\0';
    // Armed last, so a handler that finds it set reads a whole, terminated name.
    file.armed = true;
    return &file;
  }
  return nullptr;
}

InterruptStopsTheJob::InterruptStopsTheJob() {
  interruptedFlag = false;
  for (std::size_t index = 0; index < std::size(kStoppingSignals); ++index) {
    previous_[index] = std::signal(kStoppingSignals[index], onInterrupt);
  }
}

InterruptStopsTheJob::~InterruptStopsTheJob() {
  for (std::size_t index = 0; index < std::size(kStoppingSignals); ++index) {
    std::signal(kStoppingSignals[index], previous_[index]);
  }
}

}  // namespace cli
