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
  job.roundPause = settings.pause;
  job.sentOnce.assign(plan.messages.size(), false);
  for (std::size_t index = 0; index < plan.messages.size(); ++index) job.queue.push_back(index);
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
  if (!started_ || finished_) return;
  std::optional<Outgoing> outgoing = outbox_.confirm(id, at);
  if (!outgoing) return;
  now_ = std::max(now_, now);
  handedOver(*outgoing, at);
  advance();
}

void Engine::refused(Millis now, std::uint64_t id, const std::string& reason) {
  if (!started_ || finished_ || !outbox_.refuse(id)) return;
  now_ = std::max(now_, now);
  endWithFailure(reason);
}

void Engine::stop(Millis now) {
  if (!started_ || finished_) return;
  now_ = std::max(now_, now);
  outbox_.drop();
  if (std::holds_alternative<Fetching>(job_)) return finishFetch(true);
  if (std::holds_alternative<Recording>(job_)) return finishRecording();
  finish(Outcome::stopped, std::get<Sending>(job_).stoppedText(book_));
}

void Engine::portLost(Millis now, PortSide side) {
  if (!started_ || finished_) return;
  // A paced send hears nothing: its input, if any, is none of its business.
  const auto* sending = std::get_if<Sending>(&job_);
  if (side == PortSide::input && sending && sending->kind == Sending::Kind::paced) return;
  now_ = std::max(now_, now);
  outbox_.drop();
  const bool ownName = side == PortSide::input && !settings_.inputName.empty();
  endWithFailure((ownName ? settings_.inputName : settings_.portName) + " was disconnected.");
}

void Engine::systemStopped(Millis now, const std::string& reason) {
  if (!started_ || finished_) return;
  now_ = std::max(now_, now);
  outbox_.drop();
  endWithFailure(reason);
}

// --- The loop: hand over what is due, wait for what is awaited, take the next step ---

// Only a wake ends a wait: the events a late driver delivers first may hold the answer
// (or its last pieces) that came in time.
void Engine::advance(bool woken) {
  wake_.reset();
  while (!finished_) {
    const auto* sending = std::get_if<Sending>(&job_);
    const Millis pause = sending ? sending->roundPause : settings_.pause;
    if (const std::optional<Outbox::Pending> pending = outbox_.pending(now_, pause)) {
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
      answerLate();
      continue;
    }
    if (!nextStep()) return;
  }
}

void Engine::handedOver(const Outgoing& outgoing, Millis at) {
  auto* sending = std::get_if<Sending>(&job_);
  if (outgoing.request) {
    const std::size_t place = *outgoing.request;
    PlaceRecord& record = book_[place];
    exchange_.asked(place, at, answerWait(record.place, settings_.cable));
    if (!record.firstAsked) record.firstAsked = at;
    if (sending && sending->phase == Sending::Phase::verifying) {
      if (!record.readBackAsked) record.readBackAsked = at;
      sending->readBackRequests.emplace_back(place, at);
    }
    return;
  }
  const std::size_t message = outgoing.message;
  if (!sending->sentOnce[message]) {
    sending->sentOnce[message] = true;
    ++sending->sentCount;
  }
  if (const std::optional<std::size_t>& place = sending->plan.messages[message].place) {
    book_[*place].delivered = at;
    book_.setVerified(*place, false);  // what it holds now is read back anew
  }
  ++sending->queued;
  tick();
  if (sending->round == 0) say(sendingText(sending->sentCount, sending->plan.messages.size()));
}

bool Engine::nextStep() {
  if (auto* fetching = std::get_if<Fetching>(&job_)) return nextFetchStep(*fetching);
  auto* sending = std::get_if<Sending>(&job_);
  if (!sending) return false;  // a recording only listens
  switch (sending->phase) {
    case Sending::Phase::backup:
      return nextBackupStep(*sending);
    case Sending::Phase::sending:
      return nextSendingStep(*sending);
    case Sending::Phase::verifying:
      return nextReadBackStep(*sending);
  }
  return false;
}

// --- Fetching -----------------------------------------------------------------------

bool Engine::nextFetchStep(Fetching& fetching) {
  if (fetching.passAt < fetching.pass.size()) {
    const std::size_t place = fetching.pass[fetching.passAt];
    ++book_[place].tries;
    outbox_.put(Outgoing{requestFor(book_[place].place), place, 0});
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

// --- Sending: the backup, the messages, the read-back and the resending --------------

bool Engine::nextBackupStep(Sending& sending) {
  if (sending.backedUp < book_.size()) {
    const std::size_t place = sending.backedUp;
    ++book_[place].tries;
    outbox_.put(Outgoing{requestFor(book_[place].place), place, 0});
    return true;
  }
  // A plan of other messages only overwrites no program: there is nothing to back up.
  if (!book_.empty()) {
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
      return false;
    }
  }
  sending.phase = Sending::Phase::sending;
  say(sendingText(0, sending.plan.messages.size()));
  return true;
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
  sending.queue.clear();
  for (std::size_t index = 0; index < sending.plan.messages.size(); ++index) {
    sending.queue.push_back(index);
  }
  // The steps of what is left out are done: planned is what the backup took, and the rest.
  planned_ = done_ + planned;
  tick(0);
  return leftOut;
}

bool Engine::nextSendingStep(Sending& sending) {
  // A place read back as stored since the round before is not sent again.
  while (sending.queued < sending.queue.size() && sending.round > 0 &&
         book_[*sending.plan.messages[sending.queue[sending.queued]].place].verified) {
    ++sending.queued;
    tick();
  }
  if (sending.queued < sending.queue.size()) {
    const std::size_t message = sending.queue[sending.queued];
    outbox_.put(Outgoing{sending.plan.messages[message].bytes, std::nullopt, message});
    return true;
  }
  if (sending.kind == Sending::Kind::paced) {
    finish(Outcome::complete, "Sent " + counted(sending.plan.messages.size(), "message") + " to " +
                                  settings_.portName + ".");
    return false;
  }
  // Messages that are no program (a playlist) cannot be read back: they were sent.
  if (book_.empty()) {
    const std::string sent = "Sent " + counted(sending.plan.messages.size(), "message");
    finish(Outcome::complete, sending.leftOut == 0
                                  ? sent + "."
                                  : sent + "; the instrument holds all " +
                                        counted(sending.leftOut, "program") + " already.");
    return false;
  }
  sending.phase = Sending::Phase::verifying;
  sending.readQueue.clear();
  for (std::size_t message : sending.queue) {
    if (const auto& place = sending.plan.messages[message].place) {
      sending.readQueue.push_back(*place);
    }
  }
  sending.read = 0;
  return true;
}

bool Engine::nextReadBackStep(Sending& sending) {
  while (sending.read < sending.readQueue.size() &&
         book_[sending.readQueue[sending.read]].verified) {
    ++sending.read;
    tick();
  }
  if (sending.read < sending.readQueue.size()) {
    const std::size_t place = sending.readQueue[sending.read];
    outbox_.put(Outgoing{requestFor(book_[place].place), place, 0});
    return true;
  }
  endRound(sending);
  return !finished_;
}

void Engine::endRound(Sending& sending) {
  std::vector<std::size_t> failed;
  for (std::size_t place : sending.readQueue) {
    if (!book_[place].verified) failed.push_back(place);
  }
  if (failed.empty() || sending.round == kShortestResendPauses.size()) return finishVerified();
  sending.roundPause = std::max(kShortestResendPauses[sending.round], 2 * sending.roundPause);
  ++sending.round;
  plan(2 * failed.size());
  sending.queue.clear();
  for (std::size_t index = 0; index < sending.plan.messages.size(); ++index) {
    const auto& place = sending.plan.messages[index].place;
    if (place && std::find(failed.begin(), failed.end(), *place) != failed.end()) {
      sending.queue.push_back(index);
    }
  }
  sending.queued = 0;
  sending.phase = Sending::Phase::sending;
}

// --- Answers --------------------------------------------------------------------------

bool Engine::awaitedAnswered() const {
  const PlaceRecord& record = book_[*exchange_.awaited()];
  const auto* sending = std::get_if<Sending>(&job_);
  return exchange_.answeredBy(sending && sending->backingUp() ? record.backup : record.answer);
}

void Engine::answerCame() {
  exchange_.end();
  tick();
  if (auto* fetching = std::get_if<Fetching>(&job_)) {
    ++fetching->passAt;
    return;
  }
  Sending& sending = std::get<Sending>(job_);
  if (sending.phase == Sending::Phase::backup) {
    ++sending.backedUp;
  } else {
    ++sending.read;
  }
}

std::size_t Engine::silentReadBacks(const Sending& sending) const {
  std::size_t count = 0;
  for (auto asked = sending.readBackRequests.rbegin(); asked != sending.readBackRequests.rend();
       ++asked) {
    const std::optional<Answer>& answer = book_[asked->first].answer;
    if (answer && answer->at >= asked->second) break;
    ++count;
  }
  return count;
}

void Engine::answerLate() {
  const std::size_t place = *exchange_.awaited();
  exchange_.end();
  tick();
  if (auto* fetching = std::get_if<Fetching>(&job_)) {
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
  if (sending.phase == Sending::Phase::backup) {
    if (book_[place].tries == kBackupTries) {
      finish(Outcome::failed,
             "Nothing was sent: the instrument did not answer the backup request for " +
                 locationOf(book_[place].place) + ".");
      return;
    }
    plan(1);
    return;
  }
  // An instrument that stopped answering (or whose answers no longer reach us) would be
  // asked and resent to for every round, and every place called not stored. An answer
  // that came late, after its wait, still tells that it answers.
  if (silentReadBacks(sending) >= kUnansweredInARow) {
    std::vector<Place> notReadBack;
    for (std::size_t index = 0; index < book_.size(); ++index) {
      if (!book_[index].verified) notReadBack.push_back(book_[index].place);
    }
    finish(Outcome::failed, "The instrument stopped answering: verified " +
                                ofPrograms(book_.verifiedCount(), book_.size()) +
                                "; not read back: " + placesText(notReadBack) + ".");
    return;
  }
  ++sending.read;
}

void Engine::takeMessages(Millis at) {
  auto* recording = std::get_if<Recording>(&job_);
  for (std::size_t index = 0; index < collector_.starts().size(); ++index) {
    const std::span<const std::uint8_t> message = collector_.message(index);
    const MessageIdentity identity = identify(message);
    if (!identity.prophet) {
      ++counts_.leftOut;
    } else if (isBrokenProgram(message)) {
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
  // Read back as stored: an answer after the place's last delivery and after its first
  // read-back request, holding the program sent there. A read-back's answer may come late,
  // after the place was sent again: it still tells that the place kept it.
  if (record.delivered && record.readBackAsked && at > *record.delivered &&
      at >= *record.readBackAsked &&
      sameProgram(answer.bytes, sending->plan.messages[*record.message].bytes)) {
    book_.setVerified(place, true);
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
    std::string named = placesText(inBank);
    if (inBank.size() == end - start && end - start > 1) {
      // A bank that gave nothing is named once, by its name.
      named = named.substr(0, named.find(' '));
    }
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

void Engine::finishVerified() {
  std::vector<Place> notStored;
  for (std::size_t place = 0; place < book_.size(); ++place) {
    if (!book_[place].verified) notStored.push_back(book_[place].place);
  }
  finish(notStored.empty() ? Outcome::complete : Outcome::incomplete,
         verifiedText(book_.size() - notStored.size(), book_.size(), notStored));
}

std::string Engine::Sending::stoppedText(const PlaceBook& book) const {
  if (backingUp()) return "Stopped before sending: nothing was sent.";
  if (firstRound()) {
    return "Stopped after " + std::to_string(sentCount) + " of " +
           std::to_string(plan.messages.size()) + " messages.";
  }
  return "Stopped while reading back: " + ofPrograms(book.verifiedCount(), book.size()) +
         " verified.";
}

std::string Engine::Sending::failedText(const std::string& reason, const PlaceBook& book) const {
  if (backingUp()) return "Nothing was sent: " + reason;
  if (firstRound()) {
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
