#pragma once

#include <cstddef>
#include <optional>

#include "instrument/settings.h"

// How soon the instrument can be asked what a place holds after a program reached it,
// learned from its own answers. An instrument storing a program drops what comes meanwhile,
// or holds it until it has stored: either way a read-back request answered within its wait
// says the instrument was ready by then, one that is not says it may not have been. The
// next program's first request goes between the two, until they are close; the next
// program goes once its place is read back, so the instrument's answers set the pace.

namespace instrument {

/// The least a request waits for its answer, and the wait before any round trip is known.
inline constexpr Millis kShortestProbeWaitMs = 20;
inline constexpr Millis kFirstProbeWaitMs = 100;
/// The gap between programs once one was dropped, before one is kept after it: four times
/// the gap that was too short (three resends then reach an instrument storing for 2 s),
/// within these.
inline constexpr Millis kFirstGapMs = 100;
inline constexpr Millis kLongestGapMs = 4000;

class Pace {
 public:
  /// An idle instrument answered a request in `took` ms (from its hand-over to the
  /// answer's last byte): the backup's requests tell this.
  void roundTrip(Millis took);
  /// The shortest round trip seen; 0 while none is known.
  Millis shortestTrip() const { return shortestTrip_.value_or(0); }

  /// How long a read-back request first waits for its answer before it is asked again: the
  /// longest round trip seen, and a quarter more and a little: an answer later than that
  /// costs a request more, a wait too long costs every program asked too early.
  Millis probeWait() const;
  /// The wait of the request after one that waited `wait` in vain, made `after` ms after
  /// the program's arrival: the same while below a time known to be answered, twice as
  /// long beyond it.
  Millis nextWait(Millis after, Millis wait) const;

  /// When a program's first read-back request goes, in ms after the program arrived, with
  /// `remaining` programs still to send after it: a request too early costs a wait, so an
  /// earlier time is tried only while what it could save the programs left is worth more.
  Millis firstAsk(std::size_t remaining) const;
  /// A read-back request made `after` ms after its program arrived was answered within
  /// its wait, or was not.
  void answered(Millis after);
  void unanswered(Millis after);

  /// The least time between the deliveries of two programs, with `remaining` programs
  /// still to send: none until the instrument dropped a program that came so soon after
  /// the one before, though it answered (it stores behind its answers); then between what
  /// it dropped and what it kept, as the first request goes.
  Millis gap(std::size_t remaining) const;
  /// The read-back found a program that came `interval` ms after the program before
  /// stored, or not stored.
  void kept(Millis interval);
  void dropped(Millis interval);

 private:
  Millis closeEnough(Millis answered) const;
  /// Between `early`, known too soon, and `late`, known to do: the middle, while what it
  /// could save `remaining` times is worth more than `cost`; else `late`.
  Millis between(Millis early, Millis late, std::size_t remaining, Millis cost) const;

  std::optional<Millis> shortestTrip_;
  Millis longestTrip_ = 0;
  std::optional<Millis> answeredAfter_;  // the earliest time known to be answered
  Millis unansweredAfter_ = -1;          // the latest known not to be, below it
  std::optional<Millis> droppedAfter_;   // the longest gap after which a program was dropped
  std::optional<Millis> keptAfter_;      // the shortest after which one was kept, above it
};

}  // namespace instrument
