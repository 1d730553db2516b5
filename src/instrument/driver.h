#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "instrument/engine.h"

// The one loop that drives the engine on a port, whatever the port is: the command line's
// RtMidi, the page's Web MIDI across its worker, the simulation's instrument. It keeps the
// engine's calling order (engine.h): each Send polled is handed to the port and confirmed or
// refused; what happened since the last turn reaches the engine in order, before a wake.

namespace instrument {

/// The port took the message: it goes out at `at`.
struct Taken {
  Millis at = 0;
};
/// The port refused it, for this reason.
struct Refused {
  std::string reason;
};
/// The port tells later, with a Confirmed or a Declined input.
struct Later {};
using HandOver = std::variant<Taken, Refused, Later>;

/// The output, as the driver hands messages to it.
class OutputPort {
 public:
  virtual ~OutputPort() = default;
  /// Hands `bytes`, one whole message, to the output, to be delivered at `at` (a port
  /// without timestamps delivers it at once); `now` is the driver's clock.
  virtual HandOver send(const Send& send, Millis now) = 0;
};

/// What a driver hears between two turns.
struct Heard {  // the bytes of one MIDI event, which arrived at `at`
  Millis at = 0;
  std::vector<std::uint8_t> bytes;
};
struct Lost {  // a direction of the port went away
  PortSide side = PortSide::output;
};
struct StopAsked {};  // the owner stops the job
struct Confirmed {    // a hand-over the port said it would tell of later: taken
  std::uint64_t id = 0;
  Millis at = 0;
};
struct Declined {  // ... or refused
  std::uint64_t id = 0;
  std::string reason;
};
struct SystemStopped {  // the MIDI system under the port stopped (its server gone)
  std::string reason;
};
using Input = std::variant<Heard, Lost, StopAsked, Confirmed, Declined, SystemStopped>;

class Driver {
 public:
  Driver(Engine& engine, OutputPort& port) : engine_(engine), port_(port) {}

  void start(Millis now);
  /// Gives the engine what happened since the last turn, in the order it happened, then
  /// wakes it when its time has come: `now` is the driver's clock.
  void turn(Millis now, std::span<const Input> inputs);
  /// When the next turn is due though nothing happens; none while the job waits only for
  /// inputs, or has ended.
  std::optional<Millis> nextWake() const { return engine_.nextWake(); }
  /// The engine's events since the last call, in order.
  std::vector<Event> takeEvents() { return engine_.takeEvents(); }
  bool finished() const { return engine_.finished(); }

 private:
  void take(Millis now, const Input& input);
  void handSends(Millis now);

  Engine& engine_;
  OutputPort& port_;
};

/// Where a loop of its own (the command line's, the simulation's) gets its time and inputs.
class InputSource {
 public:
  virtual ~InputSource() = default;
  /// The driver's clock.
  virtual Millis now() = 0;
  /// Waits until `until` (or for ever, when none) or until something happens, and takes
  /// what happened, in order; an empty list when the time came first.
  virtual std::vector<Input> waitUntil(std::optional<Millis> until) = 0;
};

/// Runs the job to its end, handing each of its events to `onEvent` as it comes; false
/// when `onEvent` returned false, which stops the job and tells nothing more.
bool runToEnd(Driver& driver, InputSource& source,
              const std::function<bool(const Event&)>& onEvent);

}  // namespace instrument
