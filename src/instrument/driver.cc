#include "instrument/driver.h"

namespace instrument {
namespace {

// A turn wakes the engine at most this often: each wake hands something over or ends.
constexpr int kMostWakesInATurn = 100000;

template <typename... Kinds>
struct Visitor : Kinds... {
  using Kinds::operator()...;
};
template <typename... Kinds>
Visitor(Kinds...) -> Visitor<Kinds...>;

}  // namespace

void Driver::start(Millis now) {
  engine_.start(now);
  handSends(now);
}

void Driver::turn(Millis now, std::span<const Input> inputs) {
  for (const Input& input : inputs) {
    take(now, input);
    handSends(now);
  }
  for (int wakes = 0; wakes < kMostWakesInATurn; ++wakes) {
    const std::optional<Millis> wake = engine_.nextWake();
    if (!wake || *wake > now || engine_.finished()) return;
    engine_.wake(now);
    handSends(now);
  }
}

void Driver::take(Millis now, const Input& input) {
  std::visit(
      Visitor{
          [&](const Heard& heard) { engine_.received(now, heard.at, heard.bytes); },
          [&](const Lost& lost) { engine_.portLost(now, lost.side); },
          [&](const SystemStopped& stopped) { engine_.systemStopped(now, stopped.reason); },
          [&](const StopAsked&) { engine_.stop(now); },
          [&](const Confirmed& confirmed) { engine_.handed(now, confirmed.id, confirmed.at); },
          [&](const Declined& declined) { engine_.refused(now, declined.id, declined.reason); },
      },
      input);
}

// Every Send the engine has is handed to the port; what the port says at once goes back at
// once, so the next one can follow.
void Driver::handSends(Millis now) {
  while (std::optional<Send> send = engine_.pollSend()) {
    const HandOver result = port_.send(*send, now);
    if (const auto* taken = std::get_if<Taken>(&result)) {
      engine_.handed(now, send->id, taken->at);
    } else if (const auto* refused = std::get_if<Refused>(&result)) {
      engine_.refused(now, send->id, refused->reason);
    }
  }
}

bool runToEnd(Driver& driver, InputSource& source,
              const std::function<bool(const Event&)>& onEvent) {
  auto tell = [&] {
    for (const Event& event : driver.takeEvents()) {
      if (!onEvent(event)) return false;
    }
    return true;
  };
  driver.start(source.now());
  while (tell()) {
    if (driver.finished()) return true;
    const std::vector<Input> inputs = source.waitUntil(driver.nextWake());
    driver.turn(source.now(), inputs);
  }
  // Ended from outside: nothing more is handed over, and nothing more is told.
  const Input stop = StopAsked{};
  driver.turn(source.now(), {&stop, 1});
  driver.takeEvents();
  return false;
}

}  // namespace instrument
