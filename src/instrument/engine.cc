#include "instrument/engine.h"

#include <algorithm>
#include <utility>

namespace instrument {
namespace {

// The places of one bank, or the edit buffer: the unanswered-in-a-row rule ends one bank.
bool sameBank(const Place& first, const Place& second) {
  return first.kind == second.kind && first.bankId == second.bankId;
}

std::string ofPrograms(std::size_t verified, std::size_t total) {
  return std::to_string(verified) + " of " + std::to_string(total) + " programs";
}

template <typename... Kinds>
struct Visitor : Kinds... {
  using Kinds::operator()...;
};
template <typename... Kinds>
Visitor(Kinds...) -> Visitor<Kinds...>;

}  // namespace

Engine::Engine(Job job, PlaceBook book, Settings settings)
    : job_(std::move(job)),
      book_(std::move(book)),
      settings_(std::move(settings)),
      outbox_(settings_.cable, settings_.handOverAhead) {}

Engine Engine::fetch(const std::vector<Place>& places, Settings settings) {
  return Engine(Fetching{}, PlaceBook::of(places), std::move(settings));
}

Engine Engine::record(Settings settings, std::size_t limit) {
  return Engine(Recording{limit, {}}, PlaceBook{}, std::move(settings));
}

Engine Engine::sending(Sending::Kind kind, Plan plan, Settings settings) {
  Sending job;
  job.kind = kind;
  job.phase = kind == Sending::Kind::send ? Sending::Phase::backup : Sending::Phase::sending;
  job.sentOnce.assign(plan.messages.size(), false);
  PlaceBook book = PlaceBook::of(plan.places, plan.messages);
  job.plan = std::move(plan);
  return Engine(std::move(job), std::move(book), std::move(settings));
}

Engine Engine::send(Plan plan, Settings settings) {
  return sending(Sending::Kind::send, std::move(plan), std::move(settings));
}

Engine Engine::sendPaced(Plan plan, Settings settings) {
  return sending(Sending::Kind::paced, std::move(plan), std::move(settings));
}

Engine Engine::restore(Plan plan, Settings settings) {
  return sending(Sending::Kind::restore, std::move(plan), std::move(settings));
}

void Engine::start(Millis now) {
  if (started_) return;
  started_ = true;
  now_ = now;
  startedAt_ = now;
  if (auto* fetching = std::get_if<Fetching>(&job_)) {
    plan(book_.size());
    say(receivedText(counts_, limit()));
    startPass(*fetching);
  } else if (std::holds_alternative<Recording>(job_)) {
    say(receivedText(counts_, limit()));
  } else {
    const Sending& sending = std::get<Sending>(job_);
    const std::size_t messages = sending.plan.messages.size();
    switch (sending.kind) {
      case Sending::Kind::send:
        plan(book_.size() + messages + book_.size());
        say("Saving what the instrument holds now…");
        break;
      case Sending::Kind::restore:
        plan(messages + book_.size());
        say(sendingText(0, messages));
        break;
      case Sending::Kind::paced:
        plan(messages);
        say(sendingText(0, messages));
        break;
    }
  }
  advance();
}

std::vector<Event> Engine::takeEvents() { return std::exchange(events_, {}); }

std::optional<Send> Engine::pollSend() {
  std::optional<Send> send = outbox_.poll();
  if (send) wake_.reset();
  return send;
}

// --- The one way in -----------------------------------------------------------------------

void Engine::handle(Millis now, const Input& input) {
  if (!started_ || finished_) return;
  now_ = std::max(now_, now);
  take(input);
}

void Engine::take(const Input& input) {
  std::visit(Visitor{
                 [&](const Heard& event) { heard(event); },
                 [&](const Lost& event) { lost(event.side); },
                 [&](const StopAsked&) { stopAsked(); },
                 [&](const Confirmed& event) { confirmed(event); },
                 [&](const Declined& event) {
                   if (outbox_.refuse(event.id)) endWithFailure(event.reason);
                 },
                 [&](const SystemStopped& event) {
                   outbox_.drop();
                   endWithFailure(event.reason);
                 },
                 [&](const BackupKept&) { backupKept(); },
                 [&](const BackupLost& event) {
                   auto* sending = std::get_if<Sending>(&job_);
                   if (sending == nullptr || sending->phase != Sending::Phase::keeping) return;
                   finish(Outcome::failed,
                          "Nothing was sent: the backup could not be saved: " + event.reason);
                 },
                 [&](const Woken&) { advance(true); },
             },
             input);
}

void Engine::heard(const Heard& event) {
  // An answer that came within a wait already ended: the driver woke the engine first.
  if (waitEndedAt_ && event.at < *waitEndedAt_) ++outrunInputs_;
  collector_.take(event.bytes);
  takeMessages(event.at);
  advance();
}

void Engine::confirmed(const Confirmed& event) {
  std::optional<Outgoing> outgoing = outbox_.confirm(event.id, event.at);
  if (!outgoing) return;
  handedOver(*outgoing, event.at);
  advance();
}

void Engine::stopAsked() {
  outbox_.drop();
  if (std::holds_alternative<Fetching>(job_)) return finishFetch(true);
  if (std::holds_alternative<Recording>(job_)) return finishRecording();
  finish(Outcome::stopped, std::get<Sending>(job_).stoppedText(book_));
}

void Engine::lost(PortSide side) {
  // A paced send hears nothing: its input, if any, is none of its business.
  const auto* sending = std::get_if<Sending>(&job_);
  if (side == PortSide::input && sending && sending->kind == Sending::Kind::paced) return;
  outbox_.drop();
  const bool ownName = side == PortSide::input && !settings_.inputName.empty();
  endWithFailure((ownName ? settings_.inputName : settings_.portName) + " was disconnected.");
}

void Engine::backupKept() {
  auto* sending = std::get_if<Sending>(&job_);
  if (sending == nullptr || sending->phase != Sending::Phase::keeping) return;
  sending->phase = Sending::Phase::sending;
  say(sendingText(0, sending->plan.messages.size()));
  advance();
}

// --- The loop: hand over what is due, wait for what is awaited, take the next step ---

// Only a wake ends a wait: the inputs a late driver delivers first may hold the answer (or
// its last pieces) that came in time.
void Engine::advance(bool woken) {
  wake_.reset();
  while (!finished_) {
    if (const std::optional<Outbox::Pending> pending = outbox_.pending(now_, pauseBefore())) {
      wake_ = pending->wakeAt;
      return;
    }
    if (exchange_.awaited()) {
      if (awaitedAnswered()) {
        answerCame();
        continue;
      }
      if (now_ < exchange_.deadline() || !woken) {
        wake_ = exchange_.deadline();
        return;
      }
      waitEndedAt_ = std::max(waitEndedAt_.value_or(exchange_.deadline()), exchange_.deadline());
      answerLate();
      continue;
    }
    if (!nextStep()) return;
  }
}

// The pause before the message in the outbox: a paced send's, and the one between other
// messages, is the owner's or its default; a program read back before it needs none but
// the owner's and what the programs dropped so far showed.
Millis Engine::pauseBefore() const {
  const auto* sending = std::get_if<Sending>(&job_);
  if (sending == nullptr || sending->kind == Sending::Kind::paced || !sending->current) {
    return settings_.pause;
  }
  const PlannedMessage& message = sending->plan.messages[sending->current->message];
  if (!message.place || sending->lastWasOther) return settings_.pause;
  const std::size_t remaining = sending->plan.messages.size() - sending->next;
  return std::max(settings_.pauseChosen ? settings_.pause : 0, sending->pace.gap(remaining));
}

void Engine::handedOver(const Outgoing& outgoing, Millis at) {
  if (outgoing.request) return requestHanded(*outgoing.request, at);
  messageHanded(std::get<Sending>(job_), outgoing.message, at);
}

void Engine::requestHanded(std::size_t place, Millis at) {
  PlaceRecord& record = book_[place];
  if (!record.firstAsked) {
    record.firstAsked = at;
    record.brokenBeforeAsked = brokenAnswers_;
  }
  auto* sending = std::get_if<Sending>(&job_);
  if (sending == nullptr || sending->phase != Sending::Phase::sending) {
    exchange_.asked(place, at, answerWait(record.place, settings_.cable));
    return;
  }
  InFlight& flight = *sending->current;
  if (!record.readBackAsked) record.readBackAsked = at;
  // Once the instrument has had the longest storing time, a request waits as any other,
  // and is the last.
  flight.lastAsked = at >= flight.storedBy;
  const Millis wait =
      flight.lastAsked ? answerWait(record.place, settings_.cable) : flight.nextWait;
  flight.requests.emplace_back(at, wait);
  exchange_.asked(place, at, wait);
}

void Engine::messageHanded(Sending& sending, std::size_t message, Millis at) {
  if (!sending.sentOnce[message]) {
    sending.sentOnce[message] = true;
    ++sending.sentCount;
    say(sendingText(sending.sentCount, sending.plan.messages.size()));
  }
  tick();
  InFlight& flight = *sending.current;
  flight.handing = false;
  const PlannedMessage& planned = sending.plan.messages[message];
  sending.lastWasOther = !planned.place;
  if (!planned.place) return;
  PlaceRecord& record = book_[*planned.place];
  record.delivered = at;
  record.readBackAsked.reset();
  record.judgedAt.reset();
  record.heldOther = false;
  book_.setVerified(*planned.place, false);  // what it holds now is read back anew
  flight.arrived = at + (settings_.cable ? cableTime(planned.bytes.size()) : 0);
  flight.storedBy = flight.arrived + kLongestStoreMs;
  flight.lastAsked = false;
  flight.requests.clear();
  flight.nextWait = sending.pace.probeWait();
  flight.brokenAtDelivery = brokenAnswers_;
  if (flight.deliveries++ == 0) flight.previousAt = sending.lastProgramAt;
  sending.lastProgramAt = at;
}

bool Engine::nextStep() {
  if (auto* fetching = std::get_if<Fetching>(&job_)) return nextFetchStep(*fetching);
  auto* sending = std::get_if<Sending>(&job_);
  if (!sending) return false;  // a recording only listens
  switch (sending->phase) {
    case Sending::Phase::backup:
      return nextBackupStep(*sending);
    case Sending::Phase::keeping:
      return false;  // until the driver says the backup is kept
    case Sending::Phase::sending:
      return nextSendingStep(*sending);
  }
  return false;
}

// --- Fetching -----------------------------------------------------------------------

bool Engine::nextFetchStep(Fetching& fetching) {
  if (fetching.passAt < fetching.pass.size()) {
    const std::size_t place = fetching.pass[fetching.passAt];
    ++book_[place].tries;
    outbox_.put(Outgoing{requestFor(book_[place].place), place, 0, std::nullopt});
    return true;
  }
  // The pass is over: what did not answer is asked for again, unless the bank was given up.
  const std::size_t first = fetching.bankFirst;
  if (first < book_.size() && !fetching.bankGivenUp) {
    std::vector<std::size_t> again;
    for (std::size_t place = first; place < bankEnd(first); ++place) {
      if (!book_[place].answer && book_[place].tries < kBackupTries) again.push_back(place);
    }
    if (!again.empty()) {
      plan(again.size());
      fetching.pass = std::move(again);
      fetching.passAt = 0;
      return true;
    }
  }
  if (first < book_.size()) fetching.bankFirst = bankEnd(first);
  if (fetching.bankFirst == book_.size()) {
    finishFetch(false);
    return false;
  }
  startPass(fetching);
  return true;
}

// A bank's first pass, from its first place: each of its places.
void Engine::startPass(Fetching& fetching) {
  fetching.pass.clear();
  for (std::size_t place = fetching.bankFirst; place < bankEnd(fetching.bankFirst); ++place) {
    fetching.pass.push_back(place);
  }
  fetching.passAt = 0;
  fetching.bankGivenUp = false;
}

// The requests of this pass up to the last one made that have no answer now, in a row.
std::size_t Engine::unansweredInARow(const Fetching& fetching) const {
  std::size_t count = 0;
  for (std::size_t index = fetching.passAt + 1; index-- > 0;) {
    if (book_[fetching.pass[index]].answer) break;
    ++count;
  }
  return count;
}

std::size_t Engine::bankEnd(std::size_t place) const {
  std::size_t end = place;
  while (end < book_.size() && sameBank(book_[end].place, book_[place].place)) ++end;
  return end;
}

// --- Sending: the backup, then each message and the read-back of its place -------------

bool Engine::nextBackupStep(Sending& sending) {
  if (sending.backedUp < book_.size()) {
    const std::size_t place = sending.backedUp;
    ++book_[place].tries;
    outbox_.put(Outgoing{requestFor(book_[place].place), place, 0, std::nullopt});
    return true;
  }
  // A plan of other messages only overwrites no program: there is nothing to back up.
  if (book_.empty()) {
    sending.phase = Sending::Phase::sending;
    say(sendingText(0, sending.plan.messages.size()));
    return true;
  }
  backupReady(sending);
  return false;
}

// The backup is whole: it is told, and nothing is sent until the driver says it is kept.
void Engine::backupReady(Sending& sending) {
  BackupReady ready;
  for (std::size_t place = 0; place < book_.size(); ++place) {
    const std::vector<std::uint8_t>& bytes = book_[place].backup->bytes;
    ready.bytes.insert(ready.bytes.end(), bytes.begin(), bytes.end());
  }
  const std::int64_t local = settings_.localMillis + (now_ - startedAt_);
  ready.name = backupName(local);
  ready.savedAt = clockTime(local);
  const std::size_t unchanged = settings_.leaveOutUnchanged ? leaveOutUnchanged(sending) : 0;
  ready.unchanged = unchanged;
  sending.leftOut = unchanged;
  events_.push_back(std::move(ready));
  if (sending.plan.messages.empty()) {
    finish(Outcome::unchanged, "Nothing was sent: the instrument holds all " +
                                   counted(unchanged, "program") + " already.");
    return;
  }
  sending.phase = Sending::Phase::keeping;
}

// Narrows the plan to the messages whose places the backup shows holding something else
// (and the other messages): what is there already is not sent, nor read back. Returns how
// many places were left out.
std::size_t Engine::leaveOutUnchanged(Sending& sending) {
  Plan narrowed;
  narrowed.notes = sending.plan.notes;
  std::vector<std::optional<Millis>> firstAsked;
  for (PlannedMessage& message : sending.plan.messages) {
    if (message.place) {
      const PlaceRecord& record = book_[*message.place];
      if (sameProgram(record.backup->bytes, message.bytes)) continue;
      message.place = narrowed.places.size();
      narrowed.places.push_back(record.place);
      firstAsked.push_back(record.firstAsked);
    }
    narrowed.messages.push_back(std::move(message));
  }
  const std::size_t leftOut = book_.size() - narrowed.places.size();
  const std::size_t planned = narrowed.messages.size() + narrowed.places.size();
  // The backup's answers were handed over already; only when each place was asked for
  // stays, so that an answer from before the job is still no answer.
  book_ = PlaceBook::of(narrowed.places, narrowed.messages);
  for (std::size_t place = 0; place < book_.size(); ++place) {
    book_[place].firstAsked = firstAsked[place];
  }
  sending.plan = std::move(narrowed);
  sending.sentOnce.assign(sending.plan.messages.size(), false);
  // The steps of what is left out are done: planned is what the backup took, and the rest.
  planned_ = done_ + planned;
  tick(0);
  return leftOut;
}

bool Engine::nextSendingStep(Sending& sending) {
  if (sending.current) {
    InFlight& flight = *sending.current;
    if (flight.handing) return false;  // the outbox has it
    // A paced send reads nothing back, nor can a message that is no program be.
    if (sending.kind == Sending::Kind::paced || !flight.place) {
      sending.current.reset();
      return true;
    }
    return nextReadBackStep(sending, flight);
  }
  if (sending.next == sending.plan.messages.size()) {
    finishSending(sending);
    return false;
  }
  sending.current = InFlight{};
  sending.current->message = sending.next;
  sending.current->place = sending.plan.messages[sending.next].place;
  handMessage(sending, sending.next++);
  return true;
}

void Engine::handMessage(Sending& sending, std::size_t message) {
  sending.current->handing = true;
  outbox_.put(Outgoing{sending.plan.messages[message].bytes, std::nullopt, message, std::nullopt});
}

// The place of the program under way is read back: asked for when the pace says the
// instrument can answer, asked again while no answer comes, until one tells what it holds.
bool Engine::nextReadBackStep(Sending& sending, InFlight& flight) {
  const PlaceRecord& record = book_[*flight.place];
  if (record.verified) {
    readBackVerified(sending, flight);
    return true;
  }
  if (record.heldOther) return storedOther(sending, flight);
  // Given up once the last request's wait passed: a late driver is no silence.
  if (flight.lastAsked) return giveUpReadBack(sending, flight);
  const std::size_t remaining = sending.plan.messages.size() - sending.next;
  const Millis at =
      flight.requests.empty() ? flight.arrived + sending.pace.firstAsk(remaining) : now_;
  outbox_.put(Outgoing{requestFor(record.place), *flight.place, 0, at});
  return true;
}

// The answer's time teaches the pace: the request it answers is the last one made a round
// trip before it, answered within its wait or not.
void Engine::readBackVerified(Sending& sending, InFlight& flight) {
  const Millis answeredAt = *book_[*flight.place].judgedAt;
  Pace& pace = sending.pace;
  for (auto request = flight.requests.rbegin(); request != flight.requests.rend(); ++request) {
    const auto [at, wait] = *request;
    if (at + pace.shortestTrip() > answeredAt) continue;
    if (answeredAt <= at + wait) pace.answered(at - flight.arrived);
    break;
  }
  sending.givenUpInARow = 0;
  sending.cutInARow = false;
  const Millis delivered = *book_[*flight.place].delivered;
  if (flight.previousAt) pace.kept(delivered - *flight.previousAt);
  tick();
  sending.current.reset();
}

// The place holds another program since the delivery: it goes again, a few times before it
// is named not stored. Sent soon after the program before, the instrument may still have
// been storing that one, though it answered: the pace learns a longer gap between programs.
bool Engine::storedOther(Sending& sending, InFlight& flight) {
  const Millis delivered = *book_[*flight.place].delivered;
  if (flight.previousAt && delivered - *flight.previousAt < kLongestStoreMs) {
    if (!flight.savedPace) flight.savedPace = sending.pace;
    sending.pace.dropped(delivered - *flight.previousAt);
  }
  if (++flight.resends > kMostResends) {
    sending.notStored.push_back(*flight.place);
    // The place would not keep it, whatever the gap: the programs after it need none longer.
    if (flight.savedPace) sending.pace = *flight.savedPace;
    sending.givenUpInARow = 0;
    sending.cutInARow = false;
    tick();
    sending.current.reset();
    return true;
  }
  plan(1);
  handMessage(sending, flight.message);
  return true;
}

// No answer told what the place holds: it is not read back. Two places in a row without a
// word from the instrument, or with only cut answers, end the send.
bool Engine::giveUpReadBack(Sending& sending, InFlight& flight) {
  sending.notReadBack.push_back(*flight.place);
  tick();
  // Silent since the first place of those given up in a row reached the instrument.
  if (sending.givenUpInARow == 0) sending.silentSince = flight.arrived;
  const bool heardNothing = !lastHeardAt_ || *lastHeardAt_ < sending.silentSince;
  const bool cut = brokenAnswers_ > flight.brokenAtDelivery;
  if (heardNothing || cut) {
    ++sending.givenUpInARow;
    sending.cutInARow = sending.cutInARow || cut;
  } else {
    sending.givenUpInARow = 0;
    sending.cutInARow = false;
  }
  sending.current.reset();
  if (sending.givenUpInARow < kGivenUpInARow) return true;
  finishGivenUp(sending);
  return false;
}

// --- Answers --------------------------------------------------------------------------

// Any answer after the place's first request counts for a fetch and a backup; the
// read-back's since its delivery and its first read-back request, holding either program.
bool Engine::awaitedAnswered() const {
  const PlaceRecord& record = book_[*exchange_.awaited()];
  const auto* sending = std::get_if<Sending>(&job_);
  if (sending == nullptr) return record.answer.has_value();
  if (sending->backingUp()) return record.backup.has_value();
  return record.verified || record.heldOther;
}

void Engine::answerCame() {
  const std::size_t place = *exchange_.awaited();
  const Millis since = exchange_.since();
  exchange_.end();
  if (auto* fetching = std::get_if<Fetching>(&job_)) {
    tick();
    ++fetching->passAt;
    return;
  }
  Sending& sending = std::get<Sending>(job_);
  if (!sending.backingUp()) return;  // the read-back's step tells what it holds
  tick();
  // An idle instrument's round trip: what the read-back's waits are made of.
  const Millis answeredAt = book_[place].backup->at;
  if (answeredAt >= since) sending.pace.roundTrip(answeredAt - since);
  ++sending.backedUp;
}

void Engine::answerLate() {
  const std::size_t place = *exchange_.awaited();
  exchange_.end();
  if (auto* fetching = std::get_if<Fetching>(&job_)) {
    tick();
    // A pass of fewer places is asked again instead: each place has its tries.
    if (unansweredInARow(*fetching) >= kUnansweredInARow) {
      fetching->bankGivenUp = true;
      fetching->passAt = fetching->pass.size();
    } else {
      ++fetching->passAt;
    }
    return;
  }
  Sending& sending = std::get<Sending>(job_);
  if (sending.backingUp()) return backupAnswerLate(place);
  // The instrument may be storing still: the read-back's step asks again, waiting longer.
  InFlight& flight = *sending.current;
  const auto [at, wait] = flight.requests.back();
  sending.pace.unanswered(at - flight.arrived);
  flight.nextWait = sending.pace.nextWait(at - flight.arrived, wait);
}

void Engine::backupAnswerLate(std::size_t place) {
  tick();
  const PlaceRecord& record = book_[place];
  if (record.tries < kBackupTries) {
    plan(1);
    return;
  }
  const std::string location = locationOf(record.place);
  if (brokenAnswers_ > record.brokenBeforeAsked) {
    finish(Outcome::failed, "Nothing was sent: the instrument answered the backup request for " +
                                location +
                                ", but its answers came cut short: " + checkConnectionText());
    return;
  }
  finish(
      Outcome::failed,
      "Nothing was sent: the instrument did not answer the backup request for " + location + ".");
}

void Engine::takeMessages(Millis at) {
  auto* recording = std::get_if<Recording>(&job_);
  for (std::size_t index = 0; index < collector_.starts().size(); ++index) {
    const std::span<const std::uint8_t> message = collector_.message(index);
    const MessageIdentity identity = identify(message);
    if (!identity.prophet) {
      ++counts_.leftOut;
      continue;
    }
    lastHeardAt_ = at;
    if (isBrokenProgram(message)) {
      ++brokenAnswers_;
    } else if (recording) {
      keepRecorded(*recording, message);
    } else if (const std::optional<Place> place = answeredPlace(message)) {
      const std::optional<std::size_t> found = book_.find(*place);
      // An answer for a place the job does not ask for is no answer, nor one that came
      // before the job asked: it may answer a request of a job before.
      if (found && book_[*found].firstAsked && at >= *book_[*found].firstAsked) {
        keepAnswer(*found, message, at);
      }
    }
  }
  counts_.dropped = brokenAnswers_ + collector_.dropped();
  collector_.forget();
  if (!std::holds_alternative<Sending>(job_)) say(receivedText(counts_, limit()));
  if (recording && counts_.full) finishRecording();
}

void Engine::keepRecorded(Recording& recording, std::span<const std::uint8_t> message) {
  if (counts_.full || recording.recorded.size() + message.size() > recording.limit) {
    counts_.full = true;
    return;
  }
  recording.recorded.insert(recording.recorded.end(), message.begin(), message.end());
  ++counts_.kept;
  counts_.bytes += message.size();
}

void Engine::keepAnswer(std::size_t place, std::span<const std::uint8_t> message, Millis at) {
  PlaceRecord& record = book_[place];
  Answer answer{{message.begin(), message.end()}, at};
  const auto* sending = std::get_if<Sending>(&job_);
  if (!sending) {  // a fetch
    if (!record.answer) {
      ++counts_.kept;
      counts_.bytes += message.size();
    }
    record.answer = std::move(answer);  // a second answer replaces the first
    return;
  }
  if (sending->backingUp()) {
    record.backup = std::move(answer);
    return;
  }
  // Read back: an answer after the place's last delivery and after its first read-back
  // request since. One holding the program sent there verifies it, even after one that did
  // not. A copy of the backup's answer sooner after the request than an answer can come is
  // a doubled answer of the backup, telling of what the place held before.
  const bool asked = record.delivered && record.readBackAsked && at > *record.delivered &&
                     at >= *record.readBackAsked;
  const Millis soonest = std::min(kSoonestAnswerMs, sending->pace.shortestTrip() / 2);
  const bool backupCopy = asked && record.backup && record.backup->bytes == answer.bytes &&
                          at < *record.readBackAsked + soonest;
  if (asked && !backupCopy && !record.verified) {
    if (!record.judgedAt) record.judgedAt = at;
    if (sameProgram(answer.bytes, sending->plan.messages[*record.message].bytes)) {
      record.judgedAt = at;
      record.heldOther = false;
      book_.setVerified(place, true);
    } else {
      record.heldOther = true;
    }
  }
  record.answer = std::move(answer);
}

std::size_t Engine::limit() const {
  const auto* recording = std::get_if<Recording>(&job_);
  return recording ? recording->limit : kRecordingLimit;
}

// --- What is said -----------------------------------------------------------------------

void Engine::tick(std::size_t steps) {
  done_ += steps;
  if (lastProgress_ && lastProgress_->done == done_ && lastProgress_->planned == planned_) return;
  lastProgress_ = Progress{done_, planned_};
  events_.push_back(*lastProgress_);
}

void Engine::plan(std::size_t steps) {
  planned_ += steps;
  tick(0);
}

void Engine::say(std::string text) {
  if (text == lastStatus_) return;
  lastStatus_ = text;
  events_.push_back(Status{std::move(text)});
}

void Engine::finish(Outcome outcome, std::string text) {
  finished_ = true;
  outbox_.drop();
  exchange_.end();
  wake_.reset();
  events_.push_back(Finished{outcome, std::move(text)});
}

std::vector<std::uint8_t> Engine::receivedFile() const {
  std::vector<std::uint8_t> bytes;
  for (std::size_t place = 0; place < book_.size(); ++place) {
    if (const std::optional<Answer>& answer = book_[place].answer) {
      bytes.insert(bytes.end(), answer->bytes.begin(), answer->bytes.end());
    }
  }
  return bytes;
}

void Engine::finishFetch(bool stopped, const std::string& failure) {
  const std::size_t total = book_.size();
  const std::size_t answered = book_.answeredCount();
  if (answered > 0) events_.push_back(Received{receivedFile()});
  const std::string count = "received " + ofPrograms(answered, total);
  if (!failure.empty())
    return finish(Outcome::failed, "Requesting stopped (" + count + "): " + failure);
  if (stopped) return finish(Outcome::stopped, "Stopped: " + count + ".");
  if (answered == 0) {
    return finish(Outcome::failed, brokenAnswers_ > 0 ? cutAnswersText() : notAnsweringText());
  }
  if (total == 1 && book_[0].place == kEditBuffer) {
    return finish(Outcome::complete, "Received the edit buffer.");
  }
  std::string text = "Received " + ofPrograms(answered, total) + ".";
  std::string missing;
  for (std::size_t start = 0; start < total;) {
    const std::size_t end = bankEnd(start);
    std::vector<Place> inBank;
    for (std::size_t index = start; index < end; ++index) {
      if (!book_[index].answer) inBank.push_back(book_[index].place);
    }
    // A whole bank that gave nothing is named once, by its name; part of one, by its places.
    const std::string named = placesText(inBank);
    if (!named.empty()) missing += (missing.empty() ? "" : ", ") + named;
    start = end;
  }
  if (missing.empty()) return finish(Outcome::complete, text);
  text += " Missing: " + missing;
  finish(Outcome::incomplete, text);
}

void Engine::finishRecording(const std::string& reason) {
  const Recording& recording = std::get<Recording>(job_);
  if (counts_.kept > 0) events_.push_back(Received{recording.recorded});
  std::string text = receivedText(counts_, limit());
  if (!reason.empty()) text += " Recording stopped: " + reason;
  finish(reason.empty() ? Outcome::complete : Outcome::failed, text);
}

void Engine::finishSending(Sending& sending) {
  const std::string sent = "Sent " + counted(sending.plan.messages.size(), "message");
  if (sending.kind == Sending::Kind::paced) {
    return finish(Outcome::complete, sent + " to " + settings_.portName + ".");
  }
  // Messages that are no program (a playlist) cannot be read back: they were sent.
  if (book_.empty()) {
    return finish(Outcome::complete, sending.leftOut == 0
                                         ? sent + "."
                                         : sent + "; the instrument holds all " +
                                               counted(sending.leftOut, "program") + " already.");
  }
  finishVerified(sending);
}

void Engine::finishVerified(const Sending& sending) {
  // A late answer may have verified a place after it was named.
  auto placesOf = [&](const std::vector<std::size_t>& indices) {
    std::vector<Place> places;
    for (std::size_t index : indices) {
      if (!book_[index].verified) places.push_back(book_[index].place);
    }
    std::sort(places.begin(), places.end());
    return places;
  };
  const std::size_t verified = book_.verifiedCount();
  finish(verified == book_.size() ? Outcome::complete : Outcome::incomplete,
         verifiedText(verified, book_.size(), placesOf(sending.notStored),
                      placesOf(sending.notReadBack)));
}

// The instrument said nothing, or only cut answers, for the last places' read-backs.
void Engine::finishGivenUp(const Sending& sending) {
  std::vector<Place> notReadBack;
  for (std::size_t index = 0; index < book_.size(); ++index) {
    if (!book_[index].verified) notReadBack.push_back(book_[index].place);
  }
  const std::string counts = "verified " + ofPrograms(book_.verifiedCount(), book_.size()) +
                             "; not read back: " + placesText(notReadBack);
  if (sending.cutInARow) {
    return finish(Outcome::failed, "The instrument answered, but its answers came cut short (" +
                                       counts + "): " + checkConnectionText());
  }
  finish(Outcome::failed, "The instrument stopped answering: " + counts + ".");
}

std::string Engine::Sending::stoppedText(const PlaceBook& book) const {
  if (backingUp()) return "Stopped before sending: nothing was sent.";
  if (kind == Kind::paced || !allSent()) {
    return "Stopped after " + std::to_string(sentCount) + " of " +
           std::to_string(plan.messages.size()) + " messages.";
  }
  return "Stopped while reading back: " + ofPrograms(book.verifiedCount(), book.size()) +
         " verified.";
}

std::string Engine::Sending::failedText(const std::string& reason, const PlaceBook& book) const {
  if (backingUp()) return "Nothing was sent: " + reason;
  if (kind == Kind::paced || !allSent()) {
    return "Sending stopped after " + std::to_string(sentCount) + " of " +
           std::to_string(plan.messages.size()) + " messages: " + reason;
  }
  return "Reading back stopped (" + ofPrograms(book.verifiedCount(), book.size()) +
         " verified): " + reason;
}

void Engine::endWithFailure(const std::string& reason) {
  if (std::holds_alternative<Fetching>(job_)) return finishFetch(false, reason);
  if (std::holds_alternative<Recording>(job_)) return finishRecording(reason);
  finish(Outcome::failed, std::get<Sending>(job_).failedText(reason, book_));
}

}  // namespace instrument
