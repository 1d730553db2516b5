#pragma once

// Ctrl-C, a kill and a closed terminal while the talk runs: the first signal stops the job,
// a second one ends the process at once, the job's unfinished files removed first.

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <iterator>
#include <string>

namespace cli {

/// Whether a signal asked the job to stop since the signals were last taken.
bool interrupted();

/// A file a job made and has not filled yet, by name, for a second signal to remove before
/// the process ends: a signal handler may only call what is safe there (unlink), so each
/// name is kept in a buffer of its own, armed once it is whole.
struct Unfinished {
  static constexpr std::size_t kLongestName = 4096;
  std::array<char, kLongestName> name{};
  std::atomic<bool> armed{false};
};

/// Keeps `name` for a second signal to remove; none when there is no room for it (then a
/// second signal leaves that file, as it always did).
Unfinished* keepUnfinished(const std::string& name);

/// The signals that stop the job instead of the process while the talk runs, and only then:
/// Ctrl-C, a kill, and the terminal closing. The job ends as the owner's stop ends it: the
/// files left as promised, the line of how far it came, the MIDI clients closed.
inline constexpr int kStoppingSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

/// Takes the stopping signals for as long as it lives.
class InterruptStopsTheJob {
 public:
  InterruptStopsTheJob();
  ~InterruptStopsTheJob();
  InterruptStopsTheJob(const InterruptStopsTheJob&) = delete;
  InterruptStopsTheJob& operator=(const InterruptStopsTheJob&) = delete;

 private:
  void (*previous_[std::size(kStoppingSignals)])(int) = {};
};

}  // namespace cli
