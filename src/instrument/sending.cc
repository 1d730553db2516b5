// The engine's sending jobs: a send (the backup, then each message and the read-back of its
// place), a paced send and a restore.

#include <algorithm>
#include <utility>

#include "instrument/engine.h"

namespace instrument {

Engine::Sending::Sending(Kind kind, Plan plan)
    : kind_(kind),
      plan_(std::move(plan)),
      phase_(kind == Kind::send ? Phase::backup : Phase::sending),
      sentOnce_(plan_.messages.size(), false) {}

void Engine::Sending::begin(Engine& engine) {
  const std::size_t places = engine.book_.size();
  const std::size_t messages = plan_.messages.size();
  switch (kind_) {
    case Kind::send:
      engine.planMore(places + messages + places);
      engine.say("Saving what the instrument holds now…");
      break;
    case Kind::restore:
      engine.planMore(messages + places);
      engine.say(sendingText(0, messages));
      break;
    case Kind::paced:
      engine.planMore(messages);
      engine.say(sendingText(0, messages));
      break;
  }
}

// The pause before the message in the outbox: a paced send's, and the one between other
// messages, is the owner's or its default; a program read back before it needs none but
// the owner's and what the programs dropped so far showed.
Millis Engine::Sending::pauseBefore(const Engine& engine) const {
  const Settings& settings = engine.settings_;
  if (kind_ == Kind::paced || !current_) return settings.pause;
  const PlannedMessage& message = plan_.messages[current_->message];
  if (!message.place || lastWasOther_) return settings.pause;
  const std::size_t remaining = plan_.messages.size() - next_;
  return std::max(settings.pauseChosen ? settings.pause : 0, pace_.gap(remaining));
}

bool Engine::Sending::next(Engine& engine) {
  switch (phase_) {
    case Phase::backup:
      return nextBackupStep(engine);
    case Phase::keeping:
      return false;  // until the driver says the backup is kept
    case Phase::sending:
      return nextSendingStep(engine);
  }
  return false;
}

void Engine::Sending::asked(Engine& engine, std::size_t place, Millis at) {
  if (phase_ != Phase::sending) return JobBase::asked(engine, place, at);
  PlaceRecord& record = engine.book_[place];
  InFlight& flight = *current_;
  if (!record.readBackAsked) record.readBackAsked = at;
  // Once the instrument has had the longest storing time, a request waits as any other,
  // and is the last.
  flight.lastAsked = at >= flight.storedBy;
  const Millis wait =
      flight.lastAsked ? answerWait(record.place, engine.settings_.cable) : flight.nextWait;
  flight.requests.emplace_back(at, wait);
  engine.exchange_.asked(place, at, wait);
}

void Engine::Sending::handed(Engine& engine, std::size_t message, Millis at) {
  if (!sentOnce_[message]) {
    sentOnce_[message] = true;
    ++sentCount_;
    engine.say(sendingText(sentCount_, plan_.messages.size()));
  }
  engine.tick();
  InFlight& flight = *current_;
  flight.handing = false;
  const PlannedMessage& planned = plan_.messages[message];
  lastWasOther_ = !planned.place;
  if (!planned.place) return;
  PlaceRecord& record = engine.book_[*planned.place];
  record.delivered = at;
  record.readBackAsked.reset();
  record.judgedAt.reset();
  record.heldOther = false;
  engine.book_.setVerified(*planned.place, false);  // what it holds now is read back anew
  flight.arrived = at + (engine.settings_.cable ? cableTime(planned.bytes.size()) : 0);
  flight.storedBy = flight.arrived + kLongestStoreMs;
  flight.lastAsked = false;
  flight.requests.clear();
  flight.nextWait = pace_.probeWait();
  flight.brokenAtDelivery = engine.brokenAnswers_;
  if (flight.deliveries++ == 0) flight.previousAt = lastProgramAt_;
  lastProgramAt_ = at;
}

// --- The backup -----------------------------------------------------------------------

bool Engine::Sending::nextBackupStep(Engine& engine) {
  PlaceBook& book = engine.book_;
  if (backedUp_ < book.size()) {
    const std::size_t place = backedUp_;
    ++book[place].tries;
    engine.outbox_.put(Outgoing{requestFor(book[place].place), place, 0, std::nullopt});
    return true;
  }
  // A plan of other messages only overwrites no program: there is nothing to back up.
  if (book.empty()) {
    phase_ = Phase::sending;
    engine.say(sendingText(0, plan_.messages.size()));
    return true;
  }
  backupReady(engine);
  return false;
}

// The backup is whole: it is told, and nothing is sent until the driver says it is kept.
void Engine::Sending::backupReady(Engine& engine) {
  BackupReady ready;
  for (std::size_t place = 0; place < engine.book_.size(); ++place) {
    const std::vector<std::uint8_t>& bytes = engine.book_[place].backup->bytes;
    ready.bytes.insert(ready.bytes.end(), bytes.begin(), bytes.end());
  }
  const std::int64_t local = engine.settings_.localMillis + (engine.now_ - engine.startedAt_);
  ready.name = backupName(local);
  ready.savedAt = clockTime(local);
  const std::size_t unchanged = engine.settings_.leaveOutUnchanged ? leaveOutUnchanged(engine) : 0;
  ready.unchanged = unchanged;
  leftOut_ = unchanged;
  engine.events_.push_back(std::move(ready));
  if (plan_.messages.empty()) {
    engine.finish(Outcome::unchanged, "Nothing was sent: the instrument holds all " +
                                          counted(unchanged, "program") + " already.");
    return;
  }
  phase_ = Phase::keeping;
}

// Narrows the plan to the messages whose places the backup shows holding something else
// (and the other messages): what is there already is not sent, nor read back. Returns how
// many places were left out.
std::size_t Engine::Sending::leaveOutUnchanged(Engine& engine) {
  PlaceBook& book = engine.book_;
  Plan narrowed;
  narrowed.notes = plan_.notes;
  std::vector<std::optional<Millis>> firstAsked;
  for (PlannedMessage& message : plan_.messages) {
    if (message.place) {
      const PlaceRecord& record = book[*message.place];
      if (sameProgram(record.backup->bytes, message.bytes)) continue;
      message.place = narrowed.places.size();
      narrowed.places.push_back(record.place);
      firstAsked.push_back(record.firstAsked);
    }
    narrowed.messages.push_back(std::move(message));
  }
  const std::size_t leftOut = book.size() - narrowed.places.size();
  const std::size_t planned = narrowed.messages.size() + narrowed.places.size();
  // The backup's answers were handed over already; only when each place was asked for
  // stays, so that an answer from before the job is still no answer.
  book = PlaceBook::of(narrowed.places, narrowed.messages);
  for (std::size_t place = 0; place < book.size(); ++place) {
    book[place].firstAsked = firstAsked[place];
  }
  plan_ = std::move(narrowed);
  sentOnce_.assign(plan_.messages.size(), false);
  // The steps of what is left out are done: planned is what the backup took, and the rest.
  engine.planned_ = engine.done_ + planned;
  engine.tick(0);
  return leftOut;
}

void Engine::Sending::backupKept(Engine& engine) {
  if (phase_ != Phase::keeping) return;
  phase_ = Phase::sending;
  engine.say(sendingText(0, plan_.messages.size()));
  engine.advance();
}

void Engine::Sending::backupLost(Engine& engine, const std::string& reason) {
  if (phase_ != Phase::keeping) return;
  engine.finish(Outcome::failed, "Nothing was sent: the backup could not be saved: " + reason);
}

void Engine::Sending::backupAnswerLate(Engine& engine, std::size_t place) {
  engine.tick();
  const PlaceRecord& record = engine.book_[place];
  if (record.tries < kBackupTries) {
    engine.planMore(1);
    return;
  }
  const std::string location = locationOf(record.place);
  if (engine.brokenAnswers_ > record.brokenBeforeAsked) {
    engine.finish(Outcome::failed,
                  "Nothing was sent: the instrument answered the backup request for " + location +
                      ", but its answers came cut short: " + checkConnectionText());
    return;
  }
  engine.finish(
      Outcome::failed,
      "Nothing was sent: the instrument did not answer the backup request for " + location + ".");
}

// --- Each message, and the read-back of its place -------------------------------------

bool Engine::Sending::nextSendingStep(Engine& engine) {
  if (current_) {
    InFlight& flight = *current_;
    if (flight.handing) return false;  // the outbox has it
    // A paced send reads nothing back, nor can a message that is no program be.
    if (kind_ == Kind::paced || !flight.place) {
      current_.reset();
      return true;
    }
    return nextReadBackStep(engine, flight);
  }
  if (next_ == plan_.messages.size()) {
    finishSending(engine);
    return false;
  }
  current_ = InFlight{};
  current_->message = next_;
  current_->place = plan_.messages[next_].place;
  handMessage(engine, next_++);
  return true;
}

void Engine::Sending::handMessage(Engine& engine, std::size_t message) {
  current_->handing = true;
  engine.outbox_.put(Outgoing{plan_.messages[message].bytes, std::nullopt, message, std::nullopt});
}

// The place of the program under way is read back: asked for when the pace says the
// instrument can answer, asked again while no answer comes, until one tells what it holds.
bool Engine::Sending::nextReadBackStep(Engine& engine, InFlight& flight) {
  const PlaceRecord& record = engine.book_[*flight.place];
  if (record.verified) {
    readBackVerified(engine, flight);
    return true;
  }
  if (record.heldOther) return storedOther(engine, flight);
  // Given up once the last request's wait passed: a late driver is no silence.
  if (flight.lastAsked) return giveUpReadBack(engine, flight);
  const std::size_t remaining = plan_.messages.size() - next_;
  const Millis at =
      flight.requests.empty() ? flight.arrived + pace_.firstAsk(remaining) : engine.now_;
  engine.outbox_.put(Outgoing{requestFor(record.place), *flight.place, 0, at});
  return true;
}

// The answer's time teaches the pace: the request it answers is the last one made a round
// trip before it, answered within its wait or not.
void Engine::Sending::readBackVerified(Engine& engine, InFlight& flight) {
  const Millis answeredAt = *engine.book_[*flight.place].judgedAt;
  for (auto request = flight.requests.rbegin(); request != flight.requests.rend(); ++request) {
    const auto [at, wait] = *request;
    if (at + pace_.shortestTrip() > answeredAt) continue;
    if (answeredAt <= at + wait) pace_.answered(at - flight.arrived);
    break;
  }
  givenUpInARow_ = 0;
  cutInARow_ = false;
  const Millis delivered = *engine.book_[*flight.place].delivered;
  if (flight.previousAt) pace_.kept(delivered - *flight.previousAt);
  engine.tick();
  current_.reset();
}

// The place holds another program since the delivery: it goes again, a few times before it
// is named not stored. Sent soon after the program before, the instrument may still have
// been storing that one, though it answered: the pace learns a longer gap between programs.
bool Engine::Sending::storedOther(Engine& engine, InFlight& flight) {
  const Millis delivered = *engine.book_[*flight.place].delivered;
  if (flight.previousAt && delivered - *flight.previousAt < kLongestStoreMs) {
    if (!flight.savedPace) flight.savedPace = pace_;
    pace_.dropped(delivered - *flight.previousAt);
  }
  if (++flight.resends > kMostResends) {
    notStored_.push_back(*flight.place);
    // The place would not keep it, whatever the gap: the programs after it need none longer.
    if (flight.savedPace) pace_ = *flight.savedPace;
    givenUpInARow_ = 0;
    cutInARow_ = false;
    engine.tick();
    current_.reset();
    return true;
  }
  engine.planMore(1);
  handMessage(engine, flight.message);
  return true;
}

// No answer told what the place holds: it is not read back. Two places in a row without a
// word from the instrument, or with only cut answers, end the send.
bool Engine::Sending::giveUpReadBack(Engine& engine, InFlight& flight) {
  notReadBack_.push_back(*flight.place);
  engine.tick();
  // Silent since the first place of those given up in a row reached the instrument.
  if (givenUpInARow_ == 0) silentSince_ = flight.arrived;
  const bool heardNothing = !engine.lastHeardAt_ || *engine.lastHeardAt_ < silentSince_;
  const bool cut = engine.brokenAnswers_ > flight.brokenAtDelivery;
  if (heardNothing || cut) {
    ++givenUpInARow_;
    cutInARow_ = cutInARow_ || cut;
  } else {
    givenUpInARow_ = 0;
    cutInARow_ = false;
  }
  current_.reset();
  if (givenUpInARow_ < kGivenUpInARow) return true;
  finishGivenUp(engine);
  return false;
}

// --- Answers --------------------------------------------------------------------------

// Any answer after the place's first request counts for a backup; the read-back's since its
// delivery and its first read-back request, holding either program.
bool Engine::Sending::answered(const PlaceRecord& record) const {
  if (backingUp()) return record.backup.has_value();
  return record.verified || record.heldOther;
}

void Engine::Sending::answerCame(Engine& engine, std::size_t place, Millis since) {
  if (!backingUp()) return;  // the read-back's step tells what it holds
  engine.tick();
  // An idle instrument's round trip: what the read-back's waits are made of.
  const Millis answeredAt = engine.book_[place].backup->at;
  if (answeredAt >= since) pace_.roundTrip(answeredAt - since);
  ++backedUp_;
}

void Engine::Sending::answerLate(Engine& engine, std::size_t place) {
  if (backingUp()) return backupAnswerLate(engine, place);
  // The instrument may be storing still: the read-back's step asks again, waiting longer.
  InFlight& flight = *current_;
  const auto [at, wait] = flight.requests.back();
  pace_.unanswered(at - flight.arrived);
  flight.nextWait = pace_.nextWait(at - flight.arrived, wait);
}

void Engine::Sending::take(Engine& engine, std::span<const std::uint8_t> message, Millis at) {
  const std::optional<std::size_t> place = engine.askedPlaceOf(message, at);
  if (!place) return;
  Answer answer{{message.begin(), message.end()}, at};
  if (backingUp()) {
    engine.book_[*place].backup = std::move(answer);
    return;
  }
  keepReadBack(engine, *place, std::move(answer));
}

// Read back: an answer after the place's last delivery and after its first read-back
// request since. One holding the program sent there verifies it, even after one that did
// not. A copy of the backup's answer sooner after the request than an answer can come is
// a doubled answer of the backup, telling of what the place held before.
void Engine::Sending::keepReadBack(Engine& engine, std::size_t place, Answer answer) {
  PlaceRecord& record = engine.book_[place];
  const Millis at = answer.at;
  const bool asked = record.delivered && record.readBackAsked && at > *record.delivered &&
                     at >= *record.readBackAsked;
  const Millis soonest = std::min(kSoonestAnswerMs, pace_.shortestTrip() / 2);
  const bool backupCopy = asked && record.backup && record.backup->bytes == answer.bytes &&
                          at < *record.readBackAsked + soonest;
  if (asked && !backupCopy && !record.verified) {
    if (!record.judgedAt) record.judgedAt = at;
    if (sameProgram(answer.bytes, plan_.messages[*record.message].bytes)) {
      record.judgedAt = at;
      record.heldOther = false;
      engine.book_.setVerified(place, true);
    } else {
      record.heldOther = true;
    }
  }
  record.answer = std::move(answer);
}

// --- The end --------------------------------------------------------------------------

void Engine::Sending::stop(Engine& engine) {
  engine.finish(Outcome::stopped, stoppedText(engine.book_));
}

void Engine::Sending::fail(Engine& engine, const std::string& reason) {
  engine.finish(Outcome::failed, failedText(reason, engine.book_));
}

void Engine::Sending::finishSending(Engine& engine) {
  const std::string sent = "Sent " + counted(plan_.messages.size(), "message");
  if (kind_ == Kind::paced) {
    return engine.finish(Outcome::complete, sent + " to " + engine.settings_.portName + ".");
  }
  // Messages that are no program (a playlist) cannot be read back: they were sent.
  if (engine.book_.empty()) {
    return engine.finish(Outcome::complete, leftOut_ == 0
                                                ? sent + "."
                                                : sent + "; the instrument holds all " +
                                                      counted(leftOut_, "program") + " already.");
  }
  finishVerified(engine);
}

void Engine::Sending::finishVerified(Engine& engine) const {
  const PlaceBook& book = engine.book_;
  // A late answer may have verified a place after it was named.
  auto placesOf = [&](const std::vector<std::size_t>& indices) {
    std::vector<Place> places;
    for (std::size_t index : indices) {
      if (!book[index].verified) places.push_back(book[index].place);
    }
    std::sort(places.begin(), places.end());
    return places;
  };
  const std::size_t verified = book.verifiedCount();
  engine.finish(verified == book.size() ? Outcome::complete : Outcome::incomplete,
                verifiedText(verified, book.size(), placesOf(notStored_), placesOf(notReadBack_)));
}

// The instrument said nothing, or only cut answers, for the last places' read-backs.
void Engine::Sending::finishGivenUp(Engine& engine) const {
  const PlaceBook& book = engine.book_;
  std::vector<Place> notReadBack;
  for (std::size_t index = 0; index < book.size(); ++index) {
    if (!book[index].verified) notReadBack.push_back(book[index].place);
  }
  const std::string counts = "verified " + ofPrograms(book.verifiedCount(), book.size()) +
                             "; not read back: " + placesText(notReadBack);
  if (cutInARow_) {
    return engine.finish(Outcome::failed,
                         "The instrument answered, but its answers came cut short (" + counts +
                             "): " + checkConnectionText());
  }
  engine.finish(Outcome::failed, "The instrument stopped answering: " + counts + ".");
}

std::string Engine::Sending::stoppedText(const PlaceBook& book) const {
  if (backingUp()) return "Stopped before sending: nothing was sent.";
  if (kind_ == Kind::paced || !allSent()) {
    return "Stopped after " + std::to_string(sentCount_) + " of " +
           std::to_string(plan_.messages.size()) + " messages.";
  }
  return "Stopped while reading back: " + ofPrograms(book.verifiedCount(), book.size()) +
         " verified.";
}

std::string Engine::Sending::failedText(const std::string& reason, const PlaceBook& book) const {
  if (backingUp()) return "Nothing was sent: " + reason;
  if (kind_ == Kind::paced || !allSent()) {
    return "Sending stopped after " + std::to_string(sentCount_) + " of " +
           std::to_string(plan_.messages.size()) + " messages: " + reason;
  }
  return "Reading back stopped (" + ofPrograms(book.verifiedCount(), book.size()) +
         " verified): " + reason;
}

}  // namespace instrument
