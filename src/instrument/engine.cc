#include "instrument/engine.h"

#include <algorithm>
#include <utility>

namespace instrument {
namespace {

// A 5-pin cable carries 31,250 bits a second, ten bits a byte: 0.32 ms a byte.
Millis cableTime(std::size_t length) { return static_cast<Millis>((length * 32 + 99) / 100); }

// The dump requests: F0 01 30 05 bank program F7, and F0 01 30 06 F7 for the edit buffer.
constexpr std::size_t kProgramRequestLength = 7;
constexpr std::size_t kEditBufferRequestLength = 5;

// The places of one bank, or the edit buffer: the unanswered-in-a-row rule ends one bank.
bool sameBank(const Place& first, const Place& second) {
  return first.kind == second.kind && first.bankId == second.bankId;
}

}  // namespace

Engine::Engine(Job job, Settings settings) : job_(job), settings_(std::move(settings)) {}

Engine Engine::fetch(std::vector<Place> places, Settings settings) {
  Engine engine(Job::fetch, std::move(settings));
  engine.places_ = std::move(places);
  return engine;
}

Engine Engine::record(Settings settings, std::size_t limit) {
  Engine engine(Job::record, std::move(settings));
  engine.limit_ = limit;
  return engine;
}

Engine Engine::withPlan(Job job, Plan plan, Settings settings) {
  Engine engine(job, std::move(settings));
  engine.places_ = plan.places;
  engine.plan_ = std::move(plan);
  return engine;
}

Engine Engine::send(Plan plan, Settings settings) {
  return withPlan(Job::send, std::move(plan), std::move(settings));
}

Engine Engine::sendPaced(Plan plan, Settings settings) {
  return withPlan(Job::sendPaced, std::move(plan), std::move(settings));
}

Engine Engine::restore(Plan plan, Settings settings) {
  return withPlan(Job::restore, std::move(plan), std::move(settings));
}

void Engine::start(Millis now) {
  if (started_) return;
  started_ = true;
  now_ = now;
  startedAt_ = now;
  for (std::size_t index = 0; index < places_.size(); ++index) indexOf_[places_[index]] = index;
  answers_.resize(places_.size());
  backup_.resize(places_.size());
  lastDelivery_.resize(places_.size());
  readBackAsked_.resize(places_.size());
  verified_.assign(places_.size(), false);
  fetchTries_.assign(places_.size(), 0);
  askedAt_.assign(places_.size(), -1);
  sentOnce_.assign(plan_.messages.size(), false);
  messageOf_.assign(places_.size(), 0);
  for (std::size_t index = 0; index < plan_.messages.size(); ++index) {
    if (const auto& place = plan_.messages[index].place) messageOf_[*place] = index;
  }
  roundPause_ = settings_.pause;
  const std::size_t messages = plan_.messages.size();
  for (std::size_t index = 0; index < messages; ++index) queue_.push_back(index);
  switch (job_) {
    case Job::fetch:
      plan(places_.size());
      say(receivedText(counts_, limit_));
      startPass();
      break;
    case Job::record:
      say(receivedText(counts_, limit_));
      break;
    case Job::send:
      phase_ = Phase::backup;
      plan(places_.size() + messages + places_.size());
      say("Saving what the instrument holds now…");
      break;
    case Job::restore:
      plan(messages + places_.size());
      say(sendingText(0, messages));
      break;
    case Job::sendPaced:
      plan(messages);
      say(sendingText(0, messages));
      break;
  }
  advance();
}

std::vector<Event> Engine::takeEvents() { return std::exchange(events_, {}); }

std::optional<Send> Engine::pollSend() {
  if (!ready_) return std::nullopt;
  outstanding_ = ready_->id;
  std::optional<Send> send = std::move(ready_);
  ready_.reset();
  wake_.reset();
  return send;
}

void Engine::received(Millis now, Millis at, std::span<const std::uint8_t> bytes) {
  if (!started_ || finished_) return;
  now_ = std::max(now_, now);
  collector_.take(bytes);
  takeMessages(at);
  advance();
}

void Engine::wake(Millis now) {
  if (!started_ || finished_) return;
  now_ = std::max(now_, now);
  advance(true);
}

void Engine::handed(Millis now, std::uint64_t id, Millis at) {
  if (!started_ || finished_ || outstanding_ != id) return;
  now_ = std::max(now_, now);
  outstanding_.reset();
  const Outgoing outgoing = std::move(*outgoing_);
  outgoing_.reset();
  handedOver(outgoing, at, id);
  advance();
}

void Engine::refused(Millis now, std::uint64_t id, const std::string& reason) {
  if (!started_ || finished_ || outstanding_ != id) return;
  now_ = std::max(now_, now);
  outstanding_.reset();  // not sent
  endWithFailure(reason);
}

void Engine::stop(Millis now) {
  if (!started_ || finished_) return;
  now_ = std::max(now_, now);
  // What was not confirmed was not handed over, and nothing more is.
  ready_.reset();
  outstanding_.reset();
  switch (job_) {
    case Job::fetch:
      return finishFetch(true);
    case Job::record:
      return finishRecording();
    default:
      return finish(Outcome::stopped, stoppedText());
  }
}

void Engine::portLost(Millis now, PortSide side) {
  if (!started_ || finished_) return;
  // A paced send hears nothing: its input, if any, is none of its business.
  if (side == PortSide::input && job_ == Job::sendPaced) return;
  now_ = std::max(now_, now);
  ready_.reset();
  outstanding_.reset();
  endWithFailure(settings_.portName + " was disconnected.");
}

// --- The loop: hand over what is due, wait for what is awaited, take the next step ---

// Only a wake ends a wait: the events a late driver delivers first may hold the answer
// (or its last pieces) that came in time.
void Engine::advance(bool woken) {
  wake_.reset();
  while (!finished_) {
    // One Send at a time: the next waits until the driver says what became of this one.
    if (outstanding_) return;
    if (ready_) {
      wake_ = now_;
      return;
    }
    if (outgoing_) {
      if (readyWhenDue()) wake_ = now_;
      return;
    }
    if (awaited_) {
      if (awaitedAnswered()) {
        answerCame();
        continue;
      }
      if (now_ < deadline_ || !woken) {
        wake_ = deadline_;
        return;
      }
      answerLate();
      continue;
    }
    if (!nextStep()) return;
  }
}

// The one place that decides when a message goes to the port: `handOverAhead` before it
// is due, with its due time as its timestamp. Everything is due as a next message would
// be after the last one (its delivery, the pause of the round, the cable's time): the
// messages between them, the read-back after them; a request before any message at once.
bool Engine::readyWhenDue() {
  const Millis due = nextDue(roundPause_);
  const Millis handOverAt = due - settings_.handOverAhead;
  if (now_ < handOverAt) {
    wake_ = handOverAt;
    return false;
  }
  ready_ = Send{outgoing_->bytes, std::max(due, now_), nextSendId_++};
  return true;
}

// On a 5-pin cable the request, then the answer, take their time on the wire (a program
// 1.5 s): the wait is that much longer, so that the instrument still has its two seconds.
Millis Engine::answerWait(std::size_t place) const {
  if (!settings_.cable) return kAnswerWaitMs;
  const bool edit = places_[place].kind == sysex::MessageKind::editBuffer;
  const std::size_t request = edit ? kEditBufferRequestLength : kProgramRequestLength;
  const std::size_t answer = edit ? sysex::kEditBufferLength : sysex::kBlockLength;
  return kAnswerWaitMs + cableTime(request) + cableTime(answer);
}

void Engine::handedOver(const Outgoing& outgoing, Millis at, std::uint64_t id) {
  if (outgoing.request) {
    awaited_ = outgoing.request;
    awaitedSince_ = at;
    deadline_ = at + answerWait(*awaited_);
    if (askedAt_[*awaited_] < 0) askedAt_[*awaited_] = at;
    if (phase_ == Phase::verifying) {
      noteReadBack(*awaited_, at);
      readBackRequests_.emplace_back(*awaited_, at);
    }
    return;
  }
  const std::size_t message = outgoing.message;
  if (!sentOnce_[message]) {
    sentOnce_[message] = true;
    ++sentCount_;
  }
  lastMessage_ = Handed{at, outgoing.bytes.size(), id};
  lastMessagePlace_ = plan_.messages[message].place;
  if (lastMessagePlace_) {
    lastDelivery_[*lastMessagePlace_] = at;
    setVerified(*lastMessagePlace_, false);  // what it holds now is read back anew
  }
  ++queued_;
  tick();
  if (round_ == 0) say(sendingText(sentCount_, plan_.messages.size()));
}

bool Engine::nextStep() {
  switch (job_) {
    case Job::fetch:
      return nextFetchStep();
    case Job::record:
      return false;
    default:
      break;
  }
  switch (phase_) {
    case Phase::backup:
      return nextBackupStep();
    case Phase::sending:
      return nextSendingStep();
    case Phase::verifying:
      return nextReadBackStep();
  }
  return false;
}

// --- Fetching -----------------------------------------------------------------------

bool Engine::nextFetchStep() {
  if (passAt_ < pass_.size()) {
    const std::size_t place = pass_[passAt_];
    ++fetchTries_[place];
    outgoing_ = Outgoing{requestFor(places_[place]), place, 0};
    return true;
  }
  // The pass is over: what did not answer is asked for again, unless the bank was given up.
  if (bankFirst_ < places_.size() && !bankGivenUp_) {
    std::vector<std::size_t> again;
    for (std::size_t place = bankFirst_; place < bankEnd(bankFirst_); ++place) {
      if (!answers_[place] && fetchTries_[place] < kBackupTries) again.push_back(place);
    }
    if (!again.empty()) {
      plan(again.size());
      pass_ = std::move(again);
      passAt_ = 0;
      return true;
    }
  }
  if (bankFirst_ < places_.size()) bankFirst_ = bankEnd(bankFirst_);
  if (bankFirst_ == places_.size()) {
    finishFetch(false);
    return false;
  }
  startPass();
  return true;
}

// A bank's first pass, from bankFirst_: each of its places.
void Engine::startPass() {
  std::vector<std::size_t> places;
  for (std::size_t place = bankFirst_; place < places_.size() && place < bankEnd(bankFirst_);
       ++place) {
    places.push_back(place);
  }
  pass_ = std::move(places);
  passAt_ = 0;
  bankGivenUp_ = false;
}

// The requests of this pass up to the last one made that have no answer now, in a row.
std::size_t Engine::unansweredInARow() const {
  std::size_t count = 0;
  for (std::size_t index = passAt_ + 1; index-- > 0;) {
    if (answers_[pass_[index]]) break;
    ++count;
  }
  return count;
}

std::size_t Engine::bankEnd(std::size_t place) const {
  std::size_t end = place;
  while (end < places_.size() && sameBank(places_[end], places_[place])) ++end;
  return end;
}

// --- Sending: the backup, the messages, the read-back and the resending --------------

bool Engine::nextBackupStep() {
  if (cursor_ < places_.size()) {
    outgoing_ = Outgoing{requestFor(places_[cursor_]), cursor_, 0};
    return true;
  }
  // A plan of other messages only overwrites no program: there is nothing to back up.
  if (!places_.empty()) {
    BackupReady ready;
    for (const std::optional<Answer>& answer : backup_) {
      ready.bytes.insert(ready.bytes.end(), answer->bytes.begin(), answer->bytes.end());
    }
    const std::int64_t local = settings_.localMillis + (now_ - startedAt_);
    ready.name = backupName(local);
    ready.savedAt = clockTime(local);
    const std::size_t unchanged = settings_.leaveOutUnchanged ? leaveOutUnchanged() : 0;
    ready.unchanged = unchanged;
    events_.push_back(std::move(ready));
    if (plan_.messages.empty()) {
      finish(Outcome::unchanged, "Nothing was sent: the instrument holds all " +
                                     counted(unchanged, "program") + " already.");
      return false;
    }
  }
  phase_ = Phase::sending;
  say(sendingText(0, plan_.messages.size()));
  return true;
}

// Narrows the plan to the messages whose places the backup shows holding something else
// (and the other messages): what is there already is not sent, nor read back. Returns how
// many places were left out.
std::size_t Engine::leaveOutUnchanged() {
  std::vector<std::size_t> keptPlaceOf(places_.size(), places_.size());
  Plan narrowed;
  narrowed.notes = plan_.notes;
  std::vector<Millis> askedAt;
  for (PlannedMessage& message : plan_.messages) {
    if (message.place) {
      const std::size_t place = *message.place;
      if (sameProgram(backup_[place]->bytes, message.bytes)) continue;
      keptPlaceOf[place] = narrowed.places.size();
      narrowed.places.push_back(places_[place]);
      askedAt.push_back(askedAt_[place]);
      message.place = keptPlaceOf[place];
    }
    narrowed.messages.push_back(std::move(message));
  }
  const std::size_t leftOut = places_.size() - narrowed.places.size();
  const std::size_t planned = narrowed.messages.size() + narrowed.places.size();
  plan_ = std::move(narrowed);
  places_ = plan_.places;
  indexOf_.clear();
  for (std::size_t index = 0; index < places_.size(); ++index) indexOf_[places_[index]] = index;
  answers_.assign(places_.size(), std::nullopt);
  lastDelivery_.assign(places_.size(), std::nullopt);
  readBackAsked_.assign(places_.size(), std::nullopt);
  verified_.assign(places_.size(), false);
  verifiedCount_ = 0;
  askedAt_ = std::move(askedAt);
  backup_.assign(places_.size(), std::nullopt);  // handed over already
  messageOf_.assign(places_.size(), 0);
  for (std::size_t index = 0; index < plan_.messages.size(); ++index) {
    if (const auto& place = plan_.messages[index].place) messageOf_[*place] = index;
  }
  sentOnce_.assign(plan_.messages.size(), false);
  queue_.clear();
  for (std::size_t index = 0; index < plan_.messages.size(); ++index) queue_.push_back(index);
  // The steps of what is left out are done: planned is what the backup took, and the rest.
  planned_ = done_ + planned;
  tick(0);
  return leftOut;
}

Millis Engine::nextDue(Millis pause) const {
  if (!lastMessage_) return now_;
  return std::max(now_, lastMessage_->at + gapAfterLast(pause));
}

// The pause after the last message, and the time it takes on a cable.
Millis Engine::gapAfterLast(Millis pause) const {
  return pause + (settings_.cable ? cableTime(lastMessage_->length) : 0);
}

bool Engine::nextSendingStep() {
  // A place read back as stored since the round before is not sent again.
  while (queued_ < queue_.size() && round_ > 0 &&
         verifiedNow(*plan_.messages[queue_[queued_]].place)) {
    ++queued_;
    tick();
  }
  if (queued_ < queue_.size()) {
    const std::size_t message = queue_[queued_];
    outgoing_ = Outgoing{plan_.messages[message].bytes, std::nullopt, message};
    return true;
  }
  if (job_ == Job::sendPaced) {
    finish(Outcome::complete,
           "Sent " + counted(plan_.messages.size(), "message") + " to " + settings_.portName + ".");
    return false;
  }
  phase_ = Phase::verifying;
  readQueue_.clear();
  for (std::size_t message : queue_) {
    if (const auto& place = plan_.messages[message].place) readQueue_.push_back(*place);
  }
  read_ = 0;
  return true;
}

bool Engine::nextReadBackStep() {
  while (read_ < readQueue_.size() && verifiedNow(readQueue_[read_])) {
    ++read_;
    tick();
  }
  if (read_ < readQueue_.size()) {
    const std::size_t place = readQueue_[read_];
    outgoing_ = Outgoing{requestFor(places_[place]), place, 0};
    return true;
  }
  endRound();
  return !finished_;
}

void Engine::endRound() {
  std::vector<std::size_t> failed;
  for (std::size_t place : readQueue_) {
    if (!verifiedNow(place)) failed.push_back(place);
  }
  if (failed.empty() || round_ == kShortestResendPauses.size()) return finishVerified();
  roundPause_ = std::max(kShortestResendPauses[round_], 2 * roundPause_);
  ++round_;
  plan(2 * failed.size());
  queue_.clear();
  for (std::size_t index = 0; index < plan_.messages.size(); ++index) {
    const auto& place = plan_.messages[index].place;
    if (place && std::find(failed.begin(), failed.end(), *place) != failed.end()) {
      queue_.push_back(index);
    }
  }
  queued_ = 0;
  phase_ = Phase::sending;
}

// --- Answers --------------------------------------------------------------------------

bool Engine::awaitedAnswered() const {
  const std::size_t place = *awaited_;
  const bool backingUp = job_ == Job::send && phase_ == Phase::backup;
  const std::optional<Answer>& answer = backingUp ? backup_[place] : answers_[place];
  return answer && answer->at >= awaitedSince_;
}

void Engine::answerCame() {
  awaited_.reset();
  tick();
  if (job_ == Job::fetch) {
    ++passAt_;
  } else if (phase_ == Phase::backup) {
    ++cursor_;
    tries_ = 0;
  } else {
    ++read_;
  }
}

std::size_t Engine::silentReadBacks() const {
  std::size_t count = 0;
  for (auto asked = readBackRequests_.rbegin(); asked != readBackRequests_.rend(); ++asked) {
    const std::optional<Answer>& answer = answers_[asked->first];
    if (answer && answer->at >= asked->second) break;
    ++count;
  }
  return count;
}

void Engine::answerLate() {
  const std::size_t place = *awaited_;
  awaited_.reset();
  tick();
  if (job_ == Job::fetch) {
    // A pass of fewer places is asked again instead: each place has its tries.
    if (unansweredInARow() >= kUnansweredInARow) {
      bankGivenUp_ = true;
      passAt_ = pass_.size();
    } else {
      ++passAt_;
    }
    return;
  }
  if (phase_ == Phase::backup) {
    if (++tries_ == kBackupTries) {
      finish(Outcome::failed,
             "Nothing was sent: the instrument did not answer the backup request for " +
                 locationOf(places_[place]) + ".");
      return;
    }
    plan(1);
    return;
  }
  // An instrument that stopped answering (or whose answers no longer reach us) would be
  // asked and resent to for every round, and every place called not stored. An answer
  // that came late, after its wait, still tells that it answers.
  if (silentReadBacks() >= kUnansweredInARow) {
    finish(Outcome::failed, "The instrument stopped answering: verified " +
                                std::to_string(verifiedCount()) + " of " +
                                std::to_string(places_.size()) +
                                " programs; not read back: " + notReadBack() + ".");
    return;
  }
  ++read_;
}

void Engine::takeMessages(Millis at) {
  for (std::size_t index = 0; index < collector_.starts().size(); ++index) {
    const std::span<const std::uint8_t> message = collector_.message(index);
    const MessageIdentity identity = identify(message);
    if (!identity.prophet) {
      ++counts_.leftOut;
    } else if (isBrokenProgram(message)) {
      ++brokenAnswers_;
    } else if (job_ == Job::record) {
      keepRecorded(message);
    } else if (const std::optional<Place> place = answeredPlace(message)) {
      const auto found = indexOf_.find(*place);
      // An answer for a place the job does not ask for is no answer, nor one that came
      // before the job asked: it may answer a request of a job before.
      if (found != indexOf_.end() && askedAt_[found->second] >= 0 &&
          at >= askedAt_[found->second]) {
        keepAnswer(found->second, message, at);
      }
    }
  }
  counts_.dropped = brokenAnswers_ + collector_.dropped();
  collector_.forget();
  if (job_ == Job::record || job_ == Job::fetch) say(receivedText(counts_, limit_));
  if (job_ == Job::record && counts_.full) finishRecording();
}

void Engine::keepRecorded(std::span<const std::uint8_t> message) {
  if (counts_.full || recorded_.size() + message.size() > limit_) {
    counts_.full = true;
    return;
  }
  recorded_.insert(recorded_.end(), message.begin(), message.end());
  ++counts_.kept;
  counts_.bytes += message.size();
}

void Engine::keepAnswer(std::size_t place, std::span<const std::uint8_t> message, Millis at) {
  Answer answer{{message.begin(), message.end()}, at};
  if (job_ == Job::send && phase_ == Phase::backup) {
    backup_[place] = std::move(answer);
    return;
  }
  if (job_ == Job::fetch) {
    if (!answers_[place]) {
      ++counts_.kept;
      counts_.bytes += message.size();
    }
  }
  // Read back as stored: an answer after the place's last delivery and after its first
  // read-back request, holding the program sent there. A read-back's answer may come late,
  // after the place was sent again: it still tells that the place kept it.
  const std::optional<Millis>& delivered = lastDelivery_[place];
  const std::optional<Millis>& asked = readBackAsked_[place];
  if (job_ != Job::fetch && delivered && asked && answer.at > *delivered && answer.at >= *asked &&
      sameProgram(answer.bytes, plan_.messages[messageOf_[place]].bytes)) {
    setVerified(place, true);
  }
  answers_[place] = std::move(answer);  // a second answer replaces the first
}

void Engine::setVerified(std::size_t place, bool verified) {
  if (verified_[place] == verified) return;
  verified_[place] = verified;
  if (verified) {
    ++verifiedCount_;
  } else {
    --verifiedCount_;
  }
}

void Engine::noteReadBack(std::size_t place, Millis at) {
  if (!readBackAsked_[place]) readBackAsked_[place] = at;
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
  outgoing_.reset();
  ready_.reset();
  awaited_.reset();
  wake_.reset();
  events_.push_back(Finished{outcome, std::move(text)});
}

std::vector<std::uint8_t> Engine::receivedFile() const {
  std::vector<std::uint8_t> bytes;
  for (const std::optional<Answer>& answer : answers_) {
    if (answer) bytes.insert(bytes.end(), answer->bytes.begin(), answer->bytes.end());
  }
  return bytes;
}

void Engine::finishFetch(bool stopped, const std::string& failure) {
  const std::size_t total = places_.size();
  const auto answered = static_cast<std::size_t>(
      std::count_if(answers_.begin(), answers_.end(), [](const auto& answer) { return answer; }));
  if (answered > 0) events_.push_back(Received{receivedFile()});
  const std::string count =
      "received " + std::to_string(answered) + " of " + std::to_string(total) + " programs";
  if (!failure.empty())
    return finish(Outcome::failed, "Requesting stopped (" + count + "): " + failure);
  if (stopped) return finish(Outcome::stopped, "Stopped: " + count + ".");
  if (answered == 0) return finish(Outcome::failed, notAnsweringText());
  if (total == 1 && places_[0] == kEditBuffer) {
    return finish(Outcome::complete, "Received the edit buffer.");
  }
  std::string text =
      "Received " + std::to_string(answered) + " of " + std::to_string(total) + " programs.";
  std::vector<std::string> missing;
  for (std::size_t start = 0; start < total;) {
    const std::size_t end = bankEnd(start);
    const bool none = std::none_of(answers_.begin() + static_cast<std::ptrdiff_t>(start),
                                   answers_.begin() + static_cast<std::ptrdiff_t>(end),
                                   [](const auto& answer) { return answer.has_value(); });
    if (none && end - start > 1) {
      // A bank that gave nothing is named once, by its name.
      const std::string first = locationOf(places_[start]);
      missing.push_back(first.substr(0, first.find(' ')));
    } else {
      for (std::size_t index = start; index < end; ++index) {
        if (!answers_[index]) missing.push_back(locationOf(places_[index]));
      }
    }
    start = end;
  }
  if (missing.empty()) return finish(Outcome::complete, text);
  text += " Missing: ";
  for (std::size_t index = 0; index < missing.size(); ++index) {
    text += (index > 0 ? ", " : "") + missing[index];
  }
  finish(Outcome::incomplete, text);
}

void Engine::finishRecording(const std::string& reason) {
  if (counts_.kept > 0) events_.push_back(Received{recorded_});
  std::string text = receivedText(counts_, limit_);
  if (!reason.empty()) text += " Recording stopped: " + reason;
  finish(reason.empty() ? Outcome::complete : Outcome::failed, text);
}

std::string Engine::notReadBack() const {
  std::string text;
  for (std::size_t place = 0; place < places_.size(); ++place) {
    if (verifiedNow(place)) continue;
    if (!text.empty()) text += ", ";
    text += locationOf(places_[place]);
  }
  return text;
}

void Engine::finishVerified() {
  std::vector<std::string> notStored;
  for (std::size_t place = 0; place < places_.size(); ++place) {
    if (!verifiedNow(place)) notStored.push_back(locationOf(places_[place]));
  }
  finish(notStored.empty() ? Outcome::complete : Outcome::incomplete,
         verifiedText(places_.size() - notStored.size(), places_.size(), notStored));
}

std::string Engine::stoppedText() const {
  if (job_ == Job::send && phase_ == Phase::backup) {
    return "Stopped before sending: nothing was sent.";
  }
  if (job_ == Job::sendPaced || (phase_ == Phase::sending && round_ == 0)) {
    return "Stopped after " + std::to_string(sentCount_) + " of " +
           std::to_string(plan_.messages.size()) + " messages.";
  }
  return "Stopped while reading back: " + std::to_string(verifiedCount()) + " of " +
         std::to_string(places_.size()) + " programs verified.";
}

void Engine::endWithFailure(const std::string& reason) {
  switch (job_) {
    case Job::fetch:
      return finishFetch(false, reason);
    case Job::record:
      return finishRecording(reason);
    default:
      break;
  }
  if (job_ == Job::send && phase_ == Phase::backup) {
    return finish(Outcome::failed, "Nothing was sent: " + reason);
  }
  if (job_ == Job::sendPaced || (phase_ == Phase::sending && round_ == 0)) {
    return finish(Outcome::failed, "Sending stopped after " + std::to_string(sentCount_) + " of " +
                                       std::to_string(plan_.messages.size()) +
                                       " messages: " + reason);
  }
  finish(Outcome::failed, "Reading back stopped (" + std::to_string(verifiedCount()) + " of " +
                              std::to_string(places_.size()) + " programs verified): " + reason);
}

}  // namespace instrument
