#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "instrument/driver.h"
#include "instrument/engine.h"
#include "instrument/place.h"

// A simulated instrument behind a simulated port, on a virtual clock that jumps from one
// event to the next: the engine's sends reach the instrument, which stores programs
// (dropping one that arrives while it still stores the one before) and answers requests,
// with the faults a seed draws. Everything that happens is logged for the checks.

namespace simulation {

using instrument::Millis;
using instrument::Place;
using Bytes = std::vector<std::uint8_t>;

/// A small deterministic generator, the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  /// From `low` to `high`, both included.
  std::int64_t between(std::int64_t low, std::int64_t high);
  /// True with a chance of `percent` in 100.
  bool chance(unsigned percent);

 private:
  std::uint64_t state_;
};

/// What an instrument does with what comes while it stores a program: answers requests
/// from what it holds already and drops programs; drops everything; holds everything and
/// takes it in order once stored; holds requests until stored and drops programs.
enum class WhileStoring { answersDropsPrograms, dropsAll, queuesAll, answersAfter };

/// What goes wrong, drawn from a seed.
struct Faults {
  Millis storeMs = 0;  // how long a program takes to store
  WhileStoring whileStoring = WhileStoring::answersDropsPrograms;
  Millis latencyMs = 1;       // before an answer starts
  unsigned neverPercent = 0;  // answers that never come
  unsigned latePercent = 0;   // answers that come after the wait
  unsigned twicePercent = 0;  // answers that come twice, the copy close behind
  unsigned cutPercent = 0;    // answers cut short
  unsigned strayPercent = 0;  // a program of another place sent unasked after an answer
  std::size_t piece = 0;      // answers in pieces of this size (0: whole)
  bool realTime = false;      // clock and active-sensing bytes between and inside
  bool otherDevice = false;   // another device's messages among the answers
  std::optional<Place> neverStored;
  std::vector<Place> silent;  // places whose requests are never answered
  std::optional<Millis> portLostAt;
  std::optional<Millis> inputLostAt;  // the input alone goes away
  bool silentAfterPrograms = false;   // answers nothing once a program of the job came
  unsigned stalePercent =
      0;  // a read-back found its program, then a stale copy of the first answer
  std::optional<std::size_t> failingSend;  // the number of the send (from 0) the port refuses
  /// The owner stores another program at this place from the instrument's panel, this long
  /// after the first program of a send arrives, unless one came for the place by then.
  std::optional<Place> panelStore;
  Millis panelStoreAfter = 0;
  /// The driver late for a turn, by up to longestSleepMs: it then hears all that came
  /// meanwhile at once, before it wakes the engine. Not a fault of the instrument.
  unsigned sleepPercent = 0;
  Millis longestSleepMs = 0;
  /// A port that hands a message over later than the driver gives it, by up to
  /// longestLaterMs, and says so then (the page's, whose main thread may be busy).
  unsigned laterPercent = 0;
  Millis longestLaterMs = 0;
  /// The job's consumer keeps a backup this long after it is told (the page's link, a file
  /// on a slow disk), or cannot keep it.
  std::optional<Millis> backupKeptAfter;
  bool backupLost = false;
  bool any() const;
};

/// One handing over to the port.
struct Handed {
  Bytes bytes;
  Millis at = 0;  // when it is to be delivered
  Millis handedAt = 0;
};

/// A whole answer that reached the engine.
struct Answered {
  Millis at = 0;
  Bytes bytes;
};

/// A program written to a place.
struct Write {
  Place place;
  Bytes bytes;
  Millis at = 0;
};

/// The instrument and the port, and the log of what happened.
class World {
 public:
  World(std::uint64_t seed, Faults faults, bool cable);

  /// What a place holds; places never written hold a program of their own.
  const Bytes& memory(const Place& place);
  void setMemory(const Place& place, Bytes bytes) { memory_[place] = std::move(bytes); }

  /// The port that went away is back.
  void reconnect() { portLost_ = inputLost_ = false; }

  /// Time passes with no job: what the instrument sends meanwhile reaches nobody.
  void pass(Millis duration);

  /// The instrument sends `message` at `at` of its own accord, as a dump from its menu.
  void dumpUnasked(const Bytes& message, Millis at);

  /// For a double on a real clock, without an engine of its own: `message` reaches the
  /// instrument at `at` (on a clock that never goes back), and what the instrument sends
  /// up to `now` is taken in order.
  void hear(const Bytes& message, Millis at);
  std::vector<Bytes> sendsUntil(Millis now);
  std::optional<Millis> nextEventAt() const;
  /// Every place the instrument was given, asked for or written, in the order of places.
  const std::map<Place, Bytes>& memories() const { return memory_; }

  /// Runs `engine` through the driver from `now` until its job ends, stopping it at
  /// `stopAt` when given. False when the job never ended.
  bool run(instrument::Engine& engine, std::optional<Millis> stopAt);

  Millis now() const { return now_; }
  /// What the engine told, in order.
  const std::vector<instrument::Event>& actions() const { return actions_; }
  const std::vector<Handed>& handed() const { return handed_; }
  const std::vector<Write>& writes() const { return writes_; }
  /// Sends handed to the port after a stop or the loss of the port.
  std::size_t handedAfterEnd() const { return handedAfterEnd_; }
  /// The whole answers for each place that reached the engine, in order.
  const std::map<Place, std::vector<Answered>>& answersDelivered() const { return delivered_; }
  bool portLost() const { return portLost_; }
  bool inputLost() const { return inputLost_; }
  /// The port refused a message in the last run, or was about to.
  bool refused() const { return refused_; }
  /// When the last run's consumer said its backup was kept or lost; none if it never did.
  std::optional<Millis> backupAnsweredAt() const { return backupAnsweredAt_; }
  /// Inputs delivered within a wait that a wake had ended already, in the last run.
  std::size_t outrunInputs() const { return outrunInputs_; }

 private:
  struct Event {
    Millis at;
    std::uint64_t order;
    enum Kind {
      toInstrument,
      toEngine,
      loseThePort,
      loseTheInput,
      storeFromPanel,
      handOver,
      backupAnswer
    } kind;
    Bytes bytes;
    Place place;
    Bytes completes;        // the whole answer for `place` that these bytes, its last, complete
    std::uint64_t job = 0;  // the job a stale copy or late hand-over belongs to; 0 for others
    std::uint64_t id = 0;   // a late hand-over's Send, when it was due, and whether the port
    Millis due = 0;         // refuses it
    bool refuse = false;
    bool operator>(const Event& other) const {
      return at != other.at ? at > other.at : order > other.order;
    }
  };

  class Port;

  void schedule(Millis at, Event::Kind kind, Bytes bytes, Place place = {}, Bytes completes = {},
                std::uint64_t job = 0);
  instrument::HandOver handOver(const instrument::Send& send, Millis now);
  /// The port takes `bytes` at `now`, to go out at `due` or at once when that has passed.
  Millis take(const Bytes& bytes, Millis due, Millis now);
  void happenUntil(Millis to, std::vector<instrument::EngineInput>& inputs);
  void instrumentGets(const Bytes& message, Millis at);
  void answer(const Place& place, Millis at);
  void storeFromPanel(Millis at);
  void deliverAnswer(const Place& place, Bytes answer, Millis at, bool stale = false);
  /// The first time from `at` on when the instrument's output is free for `length` ms.
  Millis reserve(Millis at, Millis length);

  Random random_;
  Faults faults_;
  bool cable_;
  Millis now_ = 0;
  std::uint64_t order_ = 0;
  std::priority_queue<Event, std::vector<Event>, std::greater<>> events_;
  std::map<Place, Bytes> memory_;
  Millis storingUntil_ = 0;
  bool portLost_ = false;
  bool inputLost_ = false;
  bool refused_ = false;
  std::map<Place, Bytes> firstAnswers_;  // what each place answered first in this job
  std::map<Place, Bytes> lastArrived_;   // the last program that came for each place
  bool ended_ = false;  // stopped or the port lost: nothing more may be handed over
  std::optional<Millis> backupAnsweredAt_;
  std::size_t outrunInputs_ = 0;
  std::size_t sends_ = 0;
  std::vector<instrument::Event> actions_;
  Millis sleepUntil_ = 0;  // the driver's turn is late until then
  std::uint64_t job_ = 0;  // counts the runs
  std::vector<Handed> handed_;
  std::vector<Write> writes_;
  std::size_t handedAfterEnd_ = 0;
  std::map<Place, std::vector<Answered>> delivered_;
  std::vector<std::pair<Millis, Millis>> busy_;  // when the instrument's output is in use
  Millis answeredUntil_ = -1;                    // when the instrument's last answer ends
  bool programsCame_ = false;                    // a program of the engine's came
  std::vector<Place> sentTo_;                    // the places the engine's programs came for
};

/// A program of `place` made from `seed`: 4,690 bytes, or 4,688 for the edit buffer.
Bytes programFor(const Place& place, std::uint32_t seed);

}  // namespace simulation
