#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "instrument/engine.h"
#include "instrument/inputs.h"

// The one loop that drives the engine on a port, whatever the port is: the command line's
// RtMidi, the page's Web MIDI across its worker, the simulation's instrument. It keeps the
// engine's calling order (engine.h): the events go to the job's consumer before any Send
// made after them; each Send polled is handed to the port and confirmed or refused; the
// consumer's word on the backup goes back to the engine; what happened reaches the engine in
// order, before a wake.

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

/// What the job's consumer says of an event it was told: go on; stop (the job stops and
/// nothing more is told); or, of a BackupReady, that it will say later, with a BackupKept or
/// a BackupLost input, whether the backup is kept. Going on from a BackupReady says that it
/// is kept; stopping, that it is lost.
enum class Reply { goOn, stop, later };
using OnEvent = std::function<Reply(const Event&)>;

class Driver {
 public:
  /// The engine's events go to `onEvent`, each before any Send made after it is handed over.
  Driver(Engine& engine, OutputPort& port, OnEvent onEvent)
      : engine_(engine), port_(port), onEvent_(std::move(onEvent)) {}

  void start(Millis now);
  /// Gives the engine one thing that happened, without waking it: `now` is the driver's
  /// clock. A driver that hears one input at a time (the page's) delivers each so, and
  /// wakes the engine only when its timer comes after them.
  void deliver(Millis now, const EngineInput& input);
  /// Wakes the engine when its time has come.
  void wake(Millis now);
  /// Delivers what happened since the last turn, in the order it happened, then wakes.
  void turn(Millis now, std::span<const EngineInput> inputs);
  /// When the next wake is due though nothing happens; none while the job waits only for
  /// inputs, or has ended.
  std::optional<Millis> nextWake() const { return engine_.nextWake(); }
  bool finished() const { return engine_.finished(); }
  /// The consumer stopped the job: nothing more was told.
  bool stoppedByConsumer() const { return muted_; }

 private:
  void tell(Millis now);
  void handSends(Millis now);

  Engine& engine_;
  OutputPort& port_;
  OnEvent onEvent_;
  bool muted_ = false;
};

/// Where a loop of its own (the command line's, the simulation's) gets its time and inputs.
class InputSource {
 public:
  virtual ~InputSource() = default;
  /// The driver's clock.
  virtual Millis now() = 0;
  /// Waits until `until` (or for ever, when none) or until something happens, and takes
  /// what happened, in order; an empty list when the time came first.
  virtual std::vector<EngineInput> waitUntil(std::optional<Millis> until) = 0;
};

/// Runs `engine` on `port` to its end, handing each of its events to `onEvent` as it comes
/// (a BackupReady is kept once `onEvent` returns true for it); false when `onEvent` returned
/// false, which stops the job and tells nothing more.
bool runToEnd(Engine& engine, OutputPort& port, InputSource& source,
              const std::function<bool(const Event&)>& onEvent);

}  // namespace instrument
