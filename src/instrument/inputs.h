#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "instrument/settings.h"

// What reaches the engine from its driver, each with the driver's clock: the port's events,
// the owner's stop, the driver's word on what it did with a Send and with the backup, and
// the time that the engine asked to be woken at.

namespace instrument {

/// The two directions of the port.
enum class PortSide { input, output };

/// The bytes of one MIDI event, which arrived at `at`.
struct Heard {
  Millis at = 0;
  std::vector<std::uint8_t> bytes;
};
/// A direction of the port went away: a job that needs it ends.
struct Lost {
  PortSide side = PortSide::output;
};
/// The owner stops the job: nothing more is handed over.
struct StopAsked {};
/// The port took the Send `id`, to be delivered at `at`: what waits for it (an answer, the
/// next message's pause) counts from then.
struct Confirmed {
  std::uint64_t id = 0;
  Millis at = 0;
};
/// The port refused the Send `id`: it was not sent, and the job ends.
struct Declined {
  std::uint64_t id = 0;
  std::string reason;
};
/// The MIDI system under the port stopped (its server gone), for this reason: the job ends.
struct SystemStopped {
  std::string reason;
};
/// The backup the engine told of is kept where the owner can reach it (a file written,
/// flushed and closed; the page's link offered): the send may write.
struct BackupKept {};
/// ... or it could not be kept, for this reason: nothing is written, and the job ends.
struct BackupLost {
  std::string reason;
};
/// The time the engine asked to be woken at has come (or a later one).
struct Woken {};

using EngineInput = std::variant<Heard, Lost, StopAsked, Confirmed, Declined, SystemStopped,
                                 BackupKept, BackupLost, Woken>;

}  // namespace instrument
