#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/failure.h"

// The MIDI ports of the system, behind a small layer of ours: the command line lists them,
// opens an input and an output, hands bytes to the output and hears the input through an
// inbox that its own thread empties.

namespace midi {

using Clock = std::chrono::steady_clock;

enum class Direction { input, output };

/// A port as the system lists it.
struct Port {
  Direction direction = Direction::input;
  std::string backEnd;  // "alsa", "jack", "core"
  std::string name;
};

/// One MIDI event the input heard, and when.
struct Heard {
  std::vector<std::uint8_t> bytes;
  Clock::time_point at;
};

/// What the input hears, queued by the system's callback for the thread that drives the
/// talk: the callback only puts, the thread takes.
class Inbox {
 public:
  void put(Heard heard) {
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(heard));
    }
    arrived_.notify_one();
  }
  /// Waits until something is heard or `until` comes, and takes all that was heard.
  std::deque<Heard> takeBy(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    arrived_.wait_until(lock, until, [&] { return !waiting_.empty(); });
    return std::exchange(waiting_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Heard> waiting_;
};

/// An open output, and the input beside it when one was opened.
class Connection {
 public:
  virtual ~Connection() = default;
  /// Hands `bytes`, one whole message, to the output now; the system's reason when it
  /// refuses them.
  virtual std::optional<std::string> send(std::span<const std::uint8_t> bytes) = 0;
  /// False once the ports opened are no longer there.
  virtual bool present() = 0;
  /// Why the MIDI system under the ports stopped (a server gone or stalled, a message it
  /// would not take), or none while it runs.
  virtual std::optional<std::string> stopped() { return std::nullopt; }
};

/// The system's MIDI.
class System {
 public:
  virtual ~System() = default;
  /// The back ends of this build, in the order they are tried.
  virtual std::vector<std::string> backEnds() const = 0;
  /// The ports of `backEnd`; a failure when it cannot be opened.
  virtual platform::Result<std::vector<Port>> ports(const std::string& backEnd) = 0;
  /// Opens the output named `output` of `backEnd` and, when given, the input named
  /// `input`, whose events go to `inbox` (system exclusive ones too).
  virtual platform::Result<std::unique_ptr<Connection>> open(const std::string& backEnd,
                                                             const std::optional<Port>& input,
                                                             const Port& output, Inbox& inbox) = 0;
};

/// The system's MIDI, through RtMidi.
std::unique_ptr<System> systemMidi();

/// True once a connection was left open for the process's end, its MIDI system stopped: the
/// process then ends without the libraries' own teardown, which may never return or run
/// beside the clients' threads.
bool leftOpenToTheEnd();

}  // namespace midi
