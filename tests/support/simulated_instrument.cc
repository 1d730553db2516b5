/*
 * Simulates an instrument and the port in front of it on a virtual clock, so that an engine can be
 * run through whole jobs with repeatable faults. A send passes through the port into a queue
 * ordered by time, reaches the instrument from there, and may change its memory or queue answer
 * pieces that come back as engine inputs. The run loop moves the clock to the next event, wake or
 * stop, lets the queued events happen, then gives the driver its turn. Both sides share the queue,
 * the clock and one random generator, so the order of draws is part of what a seed reproduces.
 */
#include "simulated_instrument.h"

#include <algorithm>
#include <deque>
#include <variant>

#include "instrument/driver.h"
#include "program_fixture.h"

namespace simulation {
namespace {

constexpr std::uint8_t kProgramData = 0x02;
constexpr std::uint8_t kEditBufferData = 0x03;
constexpr std::uint8_t kProgramRequest = 0x05;
constexpr std::uint8_t kEditBufferRequest = 0x06;
// Two bytes longer than an edit buffer: a program message also carries its bank and program at
// offsets 4 and 5.
constexpr std::size_t kProgramLength = 4690;
constexpr std::size_t kEditBufferLength = 4688;
constexpr std::uint8_t kClock = 0xF8;
constexpr std::uint8_t kActiveSensing = 0xFE;

// The minimum of five bytes lets callers read the type at offset 3 unchecked; offsets 4 and 5 are
// read only after the exact length for that type has matched.
bool isInstruments(const Bytes& message) {
  return message.size() >= 5 && message[0] == 0xF0 && message[1] == 0x01 && message[2] == 0x30;
}

// A byte takes 0.32 ms at MIDI's 31,250 baud with ten bits a byte. Adding 99 rounds up to a whole
// millisecond: 4,690 bytes give 150,179 / 100 = 1,501 ms.
Millis cableTime(std::size_t length) { return static_cast<Millis>((length * 32 + 99) / 100); }

}  // namespace

std::uint64_t Random::next() {
  // splitmix64
  std::uint64_t value = (state_ += 0x9E3779B97F4A7C15ULL);
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

// `high` must not be below `low`. The span counts both ends, so 50 to 1500 takes the remainder by
// 1,451. A draw is used up even when both ends are equal.
std::int64_t Random::between(std::int64_t low, std::int64_t high) {
  const auto span = static_cast<std::uint64_t>(high - low) + 1;
  return low + static_cast<std::int64_t>(next() % span);
}

// 0 is never true and 100 always is, but each call uses up a draw. Putting a check such as
// `percent > 0` before a call, or removing one, therefore changes everything drawn later from the
// same seed.
bool Random::chance(unsigned percent) { return next() % 100 < percent; }

// The optional faults count by being set, not by their value: a `failingSend` of 0 is a fault.
// Timing settings such as the store time, late turns and late hand-overs do not count here, and
// neither do the `silent` places.
bool Faults::any() const {
  return neverPercent > 0 || latePercent > 0 || twicePercent > 0 || cutPercent > 0 ||
         strayPercent > 0 || neverStored || portLostAt || failingSend || panelStore ||
         inputLostAt || silentAfterPrograms || stalePercent > 0 || backupLost;
}

Bytes programFor(const Place& place, std::uint32_t seed) {
  fixture::ProgramRecipe recipe;
  recipe.bankId = place.bankId;
  recipe.programId = place.programId;
  recipe.seed = seed;
  recipe.layerAFirst = static_cast<std::uint8_t>(seed % 65);
  if (place.kind == sysex::MessageKind::editBuffer) return fixture::makeEditBuffer(recipe);
  return fixture::makeBlock(recipe);
}

World::World(std::uint64_t seed, Faults faults, bool cable)
    : random_(seed), faults_(std::move(faults)), cable_(cable) {
  // Reads the member, since the parameter has been moved from by now.
  if (faults_.portLostAt) schedule(*faults_.portLostAt, Event::loseThePort, {});
  if (faults_.inputLostAt) schedule(*faults_.inputLostAt, Event::loseTheInput, {});
}

// Fills a place on first use, so `memories()` lists just the places touched so far. The seed comes
// from the place alone, so the contents do not depend on the order of asking: bank 1, program 0
// gives 138. The reference stays valid while other places are added, because map nodes do not
// move.
const Bytes& World::memory(const Place& place) {
  auto found = memory_.find(place);
  if (found == memory_.end()) {
    const auto seed = static_cast<std::uint32_t>(place.bankId * 131 + place.programId + 7);
    found = memory_.emplace(place, programFor(place, seed)).first;
  }
  return found->second;
}

void World::schedule(Millis at, Event::Kind kind, Bytes bytes, Place place, Bytes completes,
                     std::uint64_t job) {
  // The running number breaks ties, so events due in the same millisecond happen in the order they
  // were queued.
  events_.push(Event{at, order_++, kind, std::move(bytes), place, std::move(completes), job});
}

// The world as the driver's port: what it is handed reaches the instrument when due.
class World::Port final : public instrument::OutputPort {
 public:
  explicit Port(World& world) : world_(world) {}
  instrument::HandOver send(const instrument::Send& send, Millis now) override {
    return world_.handOver(send, now);
  }

 private:
  World& world_;
};

instrument::HandOver World::handOver(const instrument::Send& send, Millis now) {
  if (ended_) ++handedAfterEnd_;
  // Each send is counted, whether or not it is refused, and the count goes on across runs. An
  // unset `failingSend` equals no number.
  const bool refuse = faults_.failingSend == sends_++;
  // A refusal on its way is one: a job that ends before it hears of it ended too soon.
  refused_ = refused_ || refuse;
  if (faults_.laterPercent > 0 && random_.chance(faults_.laterPercent)) {
    // The refusal is decided now but travels with the event, so that the driver hears of it only
    // when the hand-over falls due. The job number lets a later run ignore it.
    Event later{now + random_.between(1, faults_.longestLaterMs),
                order_++,
                Event::handOver,
                send.bytes,
                {},
                {},
                job_,
                send.id,
                send.at,
                refuse};
    events_.push(std::move(later));
    return instrument::Later{};
  }
  if (refuse) {
    ended_ = true;  // nothing after a refusal is handed over
    refused_ = true;
    return instrument::Refused{"The MIDI device refused the message"};
  }
  return instrument::Taken{take(send.bytes, send.at, now)};
}

Millis World::take(const Bytes& bytes, Millis due, Millis now) {
  // A message handed over after its time goes out at once.
  const Millis at = std::max(due, now);
  handed_.push_back({bytes, at, now});
  const Millis arrives = at + (cable_ ? cableTime(bytes.size()) : 0);
  schedule(arrives, Event::toInstrument, bytes);
  return at;
}

// Moves the clock to `to`, the instrument doing what is due meanwhile; what reaches the
// driver is queued in `inputs`.
void World::happenUntil(Millis to, std::vector<instrument::EngineInput>& inputs) {
  while (!events_.empty() && events_.top().at <= to) {
    // A copy, because `pop` destroys the element `top` refers to.
    Event happening = events_.top();
    events_.pop();
    now_ = std::max(now_, happening.at);
    switch (happening.kind) {
      case Event::toInstrument:
        if (!portLost_) instrumentGets(happening.bytes, now_);
        break;
      case Event::toEngine:
        // Ordinary answers carry job 0 and may still reach a later run; a stale copy counts only
        // in the run that caused it.
        if (portLost_ || inputLost_ || (happening.job != 0 && happening.job != job_)) break;
        // Logged first: the engine may end its job on these bytes.
        if (!happening.completes.empty())
          delivered_[happening.place].push_back({now_, std::move(happening.completes)});
        inputs.emplace_back(instrument::Heard{now_, std::move(happening.bytes)});
        break;
      case Event::storeFromPanel:
        storeFromPanel(now_);
        break;
      case Event::handOver:
        // Nothing is handed over once the job was stopped or lost its port.
        if (ended_ || happening.job != job_) break;
        if (happening.refuse) {
          ended_ = true;
          refused_ = true;
          inputs.emplace_back(
              instrument::Declined{happening.id, "The MIDI device refused the message"});
          break;
        }
        inputs.emplace_back(
            instrument::Confirmed{happening.id, take(happening.bytes, happening.due, now_)});
        break;
      case Event::loseThePort:
        portLost_ = true;
        inputs.emplace_back(instrument::Lost{instrument::PortSide::output});
        break;
      case Event::loseTheInput:
        if (inputLost_ || portLost_) break;
        inputLost_ = true;
        inputs.emplace_back(instrument::Lost{instrument::PortSide::input});
        break;
      case Event::backupAnswer:
        if (happening.job != job_) break;
        backupAnsweredAt_ = now_;
        if (happening.refuse) {
          inputs.emplace_back(instrument::BackupLost{"write backup.syx: No space left on device"});
        } else {
          inputs.emplace_back(instrument::BackupKept{});
        }
        break;
    }
    // A driver that sleeps hears everything that came meanwhile only when it wakes; the
    // loss of the port is the last thing it hears.
    if (!inputs.empty() && (sleepUntil_ <= now_ || portLost_ || inputLost_)) break;
  }
  // The loop may break off early, leaving events due before `to` in the queue. They happen later
  // at the clock's time then, as the clock never goes back.
  now_ = std::max(now_, to);
}

bool World::run(instrument::Engine& engine, std::optional<Millis> stopAt) {
  ended_ = false;
  refused_ = false;
  firstAnswers_.clear();
  // Raised before anything is queued, so a run's number is at least 1 and 0 can mean no job.
  // Memory, logs, queued events and the count of sends carry over from the run before.
  ++job_;
  bool stopping = stopAt.has_value();
  const Millis stopTime = stopAt.value_or(0);
  backupAnsweredAt_.reset();
  Port port(*this);
  // The consumer keeps the backup at once, or tells later that it kept or lost it.
  instrument::Driver driver(engine, port, [&](const instrument::Event& event) {
    actions_.push_back(event);
    if (!std::holds_alternative<instrument::BackupReady>(event)) return instrument::Reply::goOn;
    if (!faults_.backupKeptAfter && !faults_.backupLost) {
      backupAnsweredAt_ = now_;
      return instrument::Reply::goOn;
    }
    // Even an answer with no delay goes through the queue, so the driver first gets `later` and
    // hears the outcome in a turn of its own. `refuse` here means that the backup was lost.
    events_.push(Event{now_ + faults_.backupKeptAfter.value_or(0),
                       order_++,
                       Event::backupAnswer,
                       {},
                       {},
                       {},
                       job_,
                       0,
                       0,
                       faults_.backupLost});
    return instrument::Reply::later;
  });
  auto keep = [&] { outrunInputs_ = engine.outrunInputs(); };
  driver.start(now_);
  keep();
  // The bound turns an engine that keeps waking without finishing into a false result instead of
  // an endless loop.
  for (std::size_t turn = 0; turn < 10'000'000; ++turn) {
    if (driver.finished()) return true;
    const std::optional<Millis> wake = driver.nextWake();
    const bool event = !events_.empty();
    // With no event, wake or stop to come, no further turn could change anything.
    if (!event && !wake && !stopping) return false;
    Millis next = INT64_MAX;
    if (event) next = events_.top().at;
    if (stopping) next = std::min(next, stopTime);
    if (wake) next = std::min(next, std::max(*wake, now_));
    // A wake or a queued event may lie in the past; it is then served at the present time.
    next = std::max(next, now_);
    // Now and then the driver is late for its turn: its thread or tab held up.
    if (faults_.sleepPercent > 0 && random_.chance(faults_.sleepPercent)) {
      // With `next` at 500 and a draw of 40, the driver wakes at 540 and `happenUntil` gathers
      // inputs up to then instead of stopping at the first.
      sleepUntil_ = next + random_.between(1, faults_.longestSleepMs);
      next = sleepUntil_;
    }
    std::vector<instrument::EngineInput> inputs;
    happenUntil(next, inputs);
    // What ends the job comes last: nothing may be handed over once the driver heard it.
    std::optional<instrument::EngineInput> ending;
    // A loss takes precedence over a stop due in the same turn; the stop stays pending and is
    // asked in the next turn if the job has not finished.
    if (!inputs.empty() && std::holds_alternative<instrument::Lost>(inputs.back())) {
      ending = std::move(inputs.back());
      inputs.pop_back();
    } else if (stopping && stopTime <= now_) {
      stopping = false;
      ending = instrument::StopAsked{};
    }
    driver.turn(now_, inputs);
    keep();
    if (ending) {
      const auto* lost = std::get_if<instrument::Lost>(&*ending);
      // Set before the driver hears the ending, so that a send made in reaction to it is counted
      // in `handedAfterEnd_`. Losing the input alone does not set it, because the output can still
      // take messages.
      ended_ = ended_ || !lost || lost->side == instrument::PortSide::output;
      driver.turn(now_, {&*ending, 1});
      keep();
    }
  }
  return false;
}

// Requests are settled first and return; what remains are programs, which are recorded before it
// is decided whether they are stored. Messages of another type or length are ignored.
void World::instrumentGets(const Bytes& message, Millis at) {
  if (!isInstruments(message)) return;
  const std::uint8_t type = message[3];
  std::optional<Place> place;
  if (type == kProgramData && message.size() == kProgramLength) {
    place = Place{sysex::MessageKind::program, message[4], message[5]};
  } else if (type == kEditBufferData && message.size() == kEditBufferLength) {
    place = instrument::kEditBuffer;
  } else if ((type == kProgramRequest && message.size() == 7) ||
             (type == kEditBufferRequest && message.size() == 5)) {
    if (at < storingUntil_) {
      switch (faults_.whileStoring) {
        case WhileStoring::dropsAll:
          return;
        case WhileStoring::queuesAll:
        case WhileStoring::answersAfter:
          // Queued again for the moment storing ends. If another program has started storing by
          // then, the message is put off once more.
          return schedule(storingUntil_, Event::toInstrument, message);
        case WhileStoring::answersDropsPrograms:
          break;
      }
    }
    return answer(type == kEditBufferRequest
                      ? instrument::kEditBuffer
                      : Place{sysex::MessageKind::program, message[4], message[5]},
                  at);
  }
  if (!place) return;
  // Must come before the records below, so that a held program is recorded once, when it is really
  // taken.
  if (at < storingUntil_ && faults_.whileStoring == WhileStoring::queuesAll) {
    return schedule(storingUntil_, Event::toInstrument, message);
  }
  if (!programsCame_ && faults_.panelStore) {
    schedule(at + faults_.panelStoreAfter, Event::storeFromPanel, {});
  }
  programsCame_ = true;
  sentTo_.push_back(*place);
  // Kept even for a program dropped below, so that `answer` can tell whether memory holds what was
  // last sent.
  lastArrived_[*place] = message;
  if (at < storingUntil_) return;  // still storing the one before: dropped without a word
  // With a store time of 100, a program taken at 1000 blocks until 1100: one arriving at 1099 is
  // dropped, one at 1100 is stored.
  storingUntil_ = at + faults_.storeMs;
  // The place that never stores still takes up the store time, but its memory and the log of
  // writes stay as they were.
  if (faults_.neverStored == place) return;
  memory_[*place] = message;
  writes_.push_back({*place, message, at});
}

void World::storeFromPanel(Millis at) {
  const Place place = *faults_.panelStore;
  // A program that came for the place counts even if it was dropped while storing.
  if (std::find(sentTo_.begin(), sentTo_.end(), place) != sentTo_.end()) return;
  memory_[place] = programFor(place, static_cast<std::uint32_t>(random_.next()));
  // Storing from the panel keeps the instrument busy too, so a program of the engine's arriving
  // meanwhile can be dropped. The change is not logged in `writes_`.
  storingUntil_ = at + faults_.storeMs;
}

void World::answer(const Place& place, Millis at) {
  if (place.kind == sysex::MessageKind::program && place.bankId >= instrument::kBanks) return;
  if (random_.chance(faults_.neverPercent)) return;
  if (faults_.silentAfterPrograms && programsCame_) return;
  if (std::find(faults_.silent.begin(), faults_.silent.end(), place) != faults_.silent.end())
    return;
  Bytes reply = memory(place);
  // Between one and two times the set latency: 10 gives 10 to 20 ms.
  Millis latency = faults_.latencyMs + random_.between(0, faults_.latencyMs);
  if (random_.chance(faults_.latePercent)) {
    // Replaces the usual latency, so the answer starts at least 50 ms after the engine's wait
    // counted from the request's arrival.
    latency = instrument::kAnswerWaitMs + random_.between(50, 1500);
  }
  if (random_.chance(faults_.cutPercent)) {
    reply.resize(
        static_cast<std::size_t>(random_.between(7, static_cast<std::int64_t>(reply.size()) - 1)));
    if (random_.chance(50)) reply.back() = 0xF7;  // a short whole message, else one left open
    deliverAnswer(place, std::move(reply), at + latency);
    return;
  }
  deliverAnswer(place, reply, at + latency);
  // Keeps an earlier entry, so the first full answer of the run remains; cut answers have returned
  // above and are not recorded. It also ensures that the `at` below finds an entry.
  firstAnswers_.try_emplace(place, reply);
  // After a read-back that found the program last sent there: a stale copy can no longer
  // pass for one.
  const auto sent = lastArrived_.find(place);
  const bool verified = sent != lastArrived_.end() && sent->second == reply;
  if (verified && random_.chance(faults_.stalePercent)) {
    deliverAnswer(place, firstAnswers_.at(place), at + latency + random_.between(1, 3000), true);
  }
  if (random_.chance(faults_.twicePercent)) {
    deliverAnswer(place, reply, at + latency + random_.between(1, 50));
  }
  if (random_.chance(faults_.strayPercent)) {
    const Place other{sysex::MessageKind::program,
                      static_cast<std::uint8_t>(random_.between(0, 11)),
                      static_cast<std::uint8_t>(random_.between(0, 127))};
    // Looking up the other place fills it if needed, so a stray program also adds to `memories()`.
    deliverAnswer(other, memory(other), at + latency + random_.between(0, 50));
  }
  if (faults_.otherDevice && random_.chance(30)) {
    // Takes a free slot on the wire but leaves `answeredUntil_` alone, so it may come before an
    // answer that is held up.
    schedule(reserve(at + random_.between(0, 100), 0), Event::toEngine,
             {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x01, 0x30, 0x01, 0xF7});
  }
}

// Programs and requests under way still reach the instrument, and answers they cause that fall due
// within the time are discarded too. Other kinds of event are taken off the queue without effect,
// apart from the losses of port and input.
void World::pass(Millis duration) {
  const Millis until = now_ + duration;
  while (!events_.empty() && events_.top().at <= until) {
    Event happening = events_.top();
    events_.pop();
    now_ = std::max(now_, happening.at);
    if (happening.kind == Event::toInstrument && !portLost_) instrumentGets(happening.bytes, now_);
    if (happening.kind == Event::loseThePort) portLost_ = true;
    if (happening.kind == Event::loseTheInput) inputLost_ = true;
  }
  now_ = until;
}

void World::hear(const Bytes& message, Millis at) {
  now_ = std::max(now_, at);
  instrumentGets(message, now_);
}

std::vector<Bytes> World::sendsUntil(Millis now) {
  std::vector<Bytes> sends;
  while (!events_.empty() && events_.top().at <= now) {
    Event happening = events_.top();
    events_.pop();
    now_ = std::max(now_, happening.at);
    // One element for each queued piece, so an answer sent in pieces comes back in pieces, with
    // any real-time bytes.
    if (happening.kind == Event::toEngine) sends.push_back(std::move(happening.bytes));
    if (happening.kind == Event::storeFromPanel) storeFromPanel(now_);
  }
  now_ = std::max(now_, now);
  return sends;
}

std::optional<Millis> World::nextEventAt() const {
  if (events_.empty()) return std::nullopt;
  return events_.top().at;
}

void World::dumpUnasked(const Bytes& message, Millis at) {
  // The place only labels the answer in the log; a message that names none goes under a default
  // place.
  deliverAnswer(instrument::answeredPlace(message).value_or(Place{}), message, at);
}

Millis World::reserve(Millis at, Millis length) {
  Millis start = at;
  // Intervals include both ends and are not sorted, so a move can run into one already checked,
  // and the pass is repeated until nothing moves. With 22 to 30 listed before 10 to 20, a request
  // for 3 ms at 15 moves to 21, then on the next pass to 31.
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [from, to] : busy_) {
      if (start <= to && from <= start + length) {
        start = to + 1;
        moved = true;
      }
    }
  }
  busy_.emplace_back(start, start + length);
  return start;
}

void World::deliverAnswer(const Place& place, Bytes reply, Millis at, bool stale) {
  const bool whole = reply.size() == kProgramLength || reply.size() == kEditBufferLength;
  const std::size_t piece = faults_.piece == 0 ? reply.size() : faults_.piece;
  // Rounded up: 4,690 bytes in pieces of 1,000 make 5 pieces, sent at offsets 0, 0, 1, 1 and 2 ms.
  // An empty reply must not come here with a piece size of 0, as the divisor would be zero.
  const std::size_t pieces = (reply.size() + piece - 1) / piece;
  // Two pieces a millisecond; one message at a time on the wire.
  // The instrument answers in the order it was asked: an answer held up holds up the
  // answers after it.
  const Millis first = reserve(std::max(at, answeredUntil_ + 1), static_cast<Millis>(pieces / 2));
  answeredUntil_ = first + static_cast<Millis>(pieces / 2);
  Millis time = first;
  std::size_t index = 0;
  for (std::size_t start = 0; start < reply.size(); start += piece) {
    const bool last = start + piece >= reply.size();
    Bytes part(reply.begin() + static_cast<std::ptrdiff_t>(start),
               reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), start + piece)));
    if (faults_.realTime && random_.chance(50)) {
      // The position may be either end or inside the piece, as MIDI allows real-time bytes within
      // a system-exclusive message. Only the piece changes; the `reply` logged as complete stays
      // without the clock byte.
      part.insert(part.begin() + static_cast<std::ptrdiff_t>(
                                     random_.between(0, static_cast<std::int64_t>(part.size()))),
                  kClock);
    }
    // Only the last piece of a full-length reply carries the whole answer, so `happenUntil` logs
    // it when its final bytes reach the engine.
    schedule(time, Event::toEngine, std::move(part), place, last && whole ? reply : Bytes{},
             stale ? job_ : 0);
    if (faults_.realTime && random_.chance(20)) schedule(time, Event::toEngine, {kActiveSensing});
    time = first + static_cast<Millis>(++index / 2);
  }
}

}  // namespace simulation
