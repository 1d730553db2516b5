#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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
struct Arrival {
  std::vector<std::uint8_t> bytes;
  Clock::time_point at;
};

/// What the input hears, queued by the system's callback for the thread that drives the
/// talk: the callback only puts, the thread takes.
class Inbox {
 public:
  /// Queues `bytes`, stamped with the time now. The stamp is taken under the lock that
  /// queues them: once takeBy(limit) came back empty at or after `limit`, nothing stamped
  /// before `limit` can come later.
  void put(std::vector<std::uint8_t> bytes) {
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(Arrival{std::move(bytes), Clock::now()});
    }
    arrived_.notify_one();
  }
  /// Waits until something is heard or `until` comes, and takes all that was heard.
  std::deque<Arrival> takeBy(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    arrived_.wait_until(lock, until, [&] { return !waiting_.empty(); });
    return std::exchange(waiting_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Arrival> waiting_;
};

/// The line of a JACK server that went away or stalls under the job.
inline constexpr const char* kJackStopped =
    "The MIDI system stopped: the JACK server is gone or stalled.";

/// How a message handed to the output ended.
struct Written {
  enum class End {
    taken,    // the system took it (and, when asked to, delivered it)
    refused,  // the system refused it, or stopped before it took it: `reason` says why
    left,     // a stop was asked while the system still held it: it may yet go out
  };
  End end = End::taken;
  std::string reason;
};

/// An open output, and the input beside it when one was opened.
class Connection {
 public:
  virtual ~Connection() = default;
  /// Hands `bytes`, one whole message, to the output now. With `delivered`, it is taken
  /// only once the system has passed it on to the port's other end (on JACK, a cycle after
  /// it was handed over), so that a system that stops meanwhile does not count it as sent.
  virtual Written send(std::span<const std::uint8_t> bytes, bool delivered) = 0;
  /// False once the ports opened are no longer there.
  virtual bool present() = 0;
  /// Why the MIDI system under the ports stopped (a server gone or stalled, a message it
  /// would not take), or none while it runs.
  virtual std::optional<std::string> stopped() { return std::nullopt; }
  /// How many messages the system took from the tool without delivering them before it
  /// stopped or the job ended (0 or 1: a message is delivered before the next is handed).
  virtual std::size_t handedNotDelivered() const { return 0; }
};

/// The system's MIDI.
class System {
 public:
  virtual ~System() = default;
  /// The back ends of this build, in the order they are tried.
  virtual std::vector<std::string> backEnds() const = 0;
  /// The ports of `backEnd`; a failure when it cannot be opened (kJackStopped when its
  /// server did not answer in time).
  virtual platform::Result<std::vector<Port>> ports(const std::string& backEnd) = 0;
  /// Opens the output named `output` of `backEnd` and, when given, the input named
  /// `input`, whose events go to `inbox` (system exclusive ones too).
  virtual platform::Result<std::unique_ptr<Connection>> open(const std::string& backEnd,
                                                             const std::optional<Port>& input,
                                                             const Port& output, Inbox& inbox) = 0;
  /// From now on, a wait on the system (listing, opening, a write) ends soon once `asked`
  /// says so, whatever the system does: the owner stopped the job.
  virtual void stopWaitingWhen(std::function<bool()> asked) = 0;
};

/// The system's MIDI, through RtMidi.
std::unique_ptr<System> systemMidi();

/// True once a connection was left open for the process's end, its MIDI system stopped: the
/// process then ends without the libraries' own teardown, which may never return or run
/// beside the clients' threads.
bool leftOpenToTheEnd();

}  // namespace midi
