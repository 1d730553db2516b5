#include "instrument/driver.h"

#include <cassert>
#include <variant>

namespace instrument {
namespace {

// A turn wakes the engine at most this often: each wake hands something over or ends.
constexpr int kMostWakesInATurn = 100000;

}  // namespace

void Driver::start(Millis now) {
  engine_.start(now);
  handSends(now);
}

void Driver::deliver(Millis now, const EngineInput& input) {
  engine_.handle(now, input);
  // A wake that ended a wait before an input this driver held is the driver's fault: loud in
  // debug builds, counted in every build.
  assert(engine_.outrunInputs() == 0 && "the engine was woken before an input that came in time");
  handSends(now);
}

void Driver::wake(Millis now) {
  for (int wakes = 0; wakes < kMostWakesInATurn; ++wakes) {
    const std::optional<Millis> wake = engine_.nextWake();
    if (!wake || *wake > now || engine_.finished()) return;
    deliver(now, Woken{});
  }
}

void Driver::turn(Millis now, std::span<const EngineInput> inputs) {
  for (const EngineInput& input : inputs) deliver(now, input);
  wake(now);
}

// The events so far go to the consumer, in order; its word on a backup, or its stop, goes
// back to the engine at once, and what that makes is told too.
void Driver::tell(Millis now) {
  for (std::vector<Event> events = engine_.takeEvents(); !events.empty();
       events = engine_.takeEvents()) {
    for (const Event& event : events) {
      if (muted_) break;
      const Reply reply = onEvent_(event);
      const bool backup = std::holds_alternative<BackupReady>(event);
      if (reply == Reply::stop) {
        muted_ = true;
        engine_.handle(now, backup ? EngineInput{BackupLost{}} : EngineInput{StopAsked{}});
      } else if (backup && reply == Reply::goOn) {
        engine_.handle(now, BackupKept{});
      }
    }
    if (muted_) {
      engine_.takeEvents();
      return;
    }
  }
}

// Every Send the engine has is handed to the port, each after the events made before it;
// what the port says at once goes back at once, so the next one can follow.
void Driver::handSends(Millis now) {
  tell(now);
  while (std::optional<Send> send = engine_.pollSend()) {
    const HandOver result = port_.send(*send, now);
    if (const auto* taken = std::get_if<Taken>(&result)) {
      engine_.handle(now, Confirmed{send->id, taken->at});
    } else if (const auto* refused = std::get_if<Refused>(&result)) {
      engine_.handle(now, Declined{send->id, refused->reason});
    }
    tell(now);
  }
}

bool runToEnd(Engine& engine, OutputPort& port, InputSource& source,
              const std::function<bool(const Event&)>& onEvent) {
  Driver driver(engine, port,
                [&](const Event& event) { return onEvent(event) ? Reply::goOn : Reply::stop; });
  driver.start(source.now());
  while (!driver.finished() && !driver.stoppedByConsumer()) {
    const std::vector<EngineInput> inputs = source.waitUntil(driver.nextWake());
    driver.turn(source.now(), inputs);
  }
  return !driver.stoppedByConsumer();
}

}  // namespace instrument
