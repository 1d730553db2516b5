#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "instrument/settings.h"

// The way to the port: one message or request at a time, made a Send when it is due (a
// message the pause and its time on a cable after the last message's delivery), polled by
// the driver and done once the driver confirms or refuses it.

namespace instrument {

/// Hand `bytes` to the port, to be delivered at `at` (or as soon after as the driver can),
/// then confirm it with handed(), or say that the port refused it. It counts as sent once
/// confirmed, from the time of delivery the driver confirms.
struct Send {
  std::vector<std::uint8_t> bytes;
  Millis at = 0;
  std::uint64_t id = 0;  // counts from 0 in each job
};

/// What the engine puts in the outbox: a request for a place, or a message of the plan.
struct Outgoing {
  std::vector<std::uint8_t> bytes;
  std::optional<std::size_t> request;  // the place a request asks for; none for a message
  std::size_t message = 0;             // the plan's message otherwise
  /// A read-back request goes at this time, whatever the pause: the instrument's own
  /// answers, not the pause, say when it can be asked.
  std::optional<Millis> notBefore;
};

/// A 5-pin cable carries 31,250 bits a second, ten bits a byte: 0.32 ms a byte.
Millis cableTime(std::size_t length);

class Outbox {
 public:
  Outbox(bool cable, Millis handOverAhead) : cable_(cable), handOverAhead_(handOverAhead) {}

  /// The next thing to hand over; the outbox holds one at a time.
  void put(Outgoing outgoing) { outgoing_ = std::move(outgoing); }

  /// Something is in the outbox: the time to wake for it, or none while the driver has yet
  /// to confirm or refuse what it polled. The Send is made when it is due, `handOverAhead`
  /// before its time, with its time as its timestamp; a request before any message at once,
  /// a read-back request at its own time.
  struct Pending {
    std::optional<Millis> wakeAt;
  };
  std::optional<Pending> pending(Millis now, Millis pause);

  std::optional<Send> poll();
  /// The Send `id` was handed over, to be delivered at `at`: what it carried, or none for
  /// any other id.
  std::optional<Outgoing> confirm(std::uint64_t id, Millis at);
  /// The Send `id` was refused: true if it was the one outstanding.
  bool refuse(std::uint64_t id);
  /// Nothing more is handed over; what was not confirmed was not handed over.
  void drop();

 private:
  struct Delivered {
    Millis at = 0;
    std::size_t length = 0;
  };

  Millis nextDue(Millis now, Millis pause) const;

  bool cable_;
  Millis handOverAhead_;
  std::optional<Outgoing> outgoing_;
  std::optional<Send> ready_;                 // made of it when due, for poll()
  std::optional<std::uint64_t> outstanding_;  // polled, neither confirmed nor refused yet
  std::optional<Delivered> lastMessage_;
  std::uint64_t nextId_ = 0;
};

}  // namespace instrument
