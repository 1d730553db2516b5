#include "instrument/engine.h"

#include <algorithm>
#include <utility>

namespace instrument {
namespace {

// The places of one bank, or the edit buffer: the unanswered-in-a-row rule ends one bank.
bool sameBank(const Place& first, const Place& second) {
  return first.kind == second.kind && first.bankId == second.bankId;
}

template <typename... Kinds>
struct Visitor : Kinds... {
  using Kinds::operator()...;
};
template <typename... Kinds>
Visitor(Kinds...) -> Visitor<Kinds...>;

}  // namespace

// The outbox is built from the member settings_, because the parameter has been moved from;
// settings_ must therefore be declared before outbox_ in the class.
Engine::Engine(Job job, PlaceBook book, Settings settings)
    : job_(std::move(job)),
      book_(std::move(book)),
      settings_(std::move(settings)),
      outbox_(settings_.cable, settings_.handOverAhead) {}

Engine Engine::fetch(const std::vector<Place>& places, Settings settings) {
  return Engine(Fetching{}, PlaceBook::of(places), std::move(settings));
}

Engine Engine::record(Settings settings, std::size_t limit) {
  return Engine(Recording(limit), PlaceBook{}, std::move(settings));
}

Engine Engine::sending(Sending::Kind kind, Plan plan, Settings settings) {
  PlaceBook book = PlaceBook::of(plan.places, plan.messages);
  return Engine(Sending(kind, std::move(plan)), std::move(book), std::move(settings));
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
  ask([&](auto& job) { job.begin(*this); });
  advance();
}

std::vector<Event> Engine::takeEvents() { return std::exchange(events_, {}); }

std::optional<Send> Engine::pollSend() {
  std::optional<Send> send = outbox_.poll();
  // The wake time set earlier no longer applies once a message is polled; handed leads to advance,
  // which works out a new one.
  if (send) wake_.reset();
  return send;
}

// --- The one way in -----------------------------------------------------------------------

void Engine::handle(Millis now, const EngineInput& input) {
  if (!started_ || finished_) return;
  now_ = std::max(now_, now);
  take(input);
}

void Engine::take(const EngineInput& input) {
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
                 [&](const BackupKept&) { ask([&](auto& job) { job.backupKept(*this); }); },
                 [&](const BackupLost& event) {
                   ask([&](auto& job) { job.backupLost(*this, event.reason); });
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
  ask([&](auto& job) { job.stop(*this); });
}

void Engine::lost(PortSide side) {
  // A paced send hears nothing: its input, if any, is none of its business.
  const bool listens = ask([](const auto& job) { return job.listens(); });
  if (side == PortSide::input && !listens) return;
  outbox_.drop();
  const bool ownName = side == PortSide::input && !settings_.inputName.empty();
  endWithFailure((ownName ? settings_.inputName : settings_.portName) + " was disconnected.");
}

// --- The loop: hand over what is due, wait for what is awaited, take the next step ---

// Only a wake ends a wait: the inputs a late driver delivers first may hold the answer (or
// its last pieces) that came in time.
void Engine::advance(bool woken) {
  wake_.reset();
  while (!finished_) {
    const Millis pause = ask([&](const auto& job) { return job.pauseBefore(*this); });
    if (const std::optional<Outbox::Pending> pending = outbox_.pending(now_, pause)) {
      wake_ = pending->wakeAt;
      return;
    }
    if (exchange_.awaited()) {
      const PlaceRecord& record = book_[*exchange_.awaited()];
      if (ask([&](const auto& job) { return job.answered(record); })) {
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
    if (!ask([&](auto& job) { return job.next(*this); })) return;
  }
}

void Engine::handedOver(const Outgoing& outgoing, Millis at) {
  if (outgoing.request) return requestHanded(*outgoing.request, at);
  ask([&](auto& job) { job.handed(*this, outgoing.message, at); });
}

void Engine::requestHanded(std::size_t place, Millis at) {
  PlaceRecord& record = book_[place];
  if (!record.firstAsked) {
    record.firstAsked = at;
    record.brokenBeforeAsked = brokenAnswers_;
  }
  ask([&](auto& job) { job.asked(*this, place, at); });
}

void Engine::answerCame() {
  const std::size_t place = *exchange_.awaited();
  const Millis since = exchange_.since();
  exchange_.end();
  ask([&](auto& job) { job.answerCame(*this, place, since); });
}

void Engine::answerLate() {
  const std::size_t place = *exchange_.awaited();
  exchange_.end();
  ask([&](auto& job) { job.answerLate(*this, place); });
}

// Relies on the places of a bank lying side by side in the book; a bank in two stretches would be
// treated as two. For places in banks A, A, B, bankEnd(0) is 2 and bankEnd(2) is 3.
std::size_t Engine::bankEnd(std::size_t place) const {
  std::size_t end = place;
  while (end < book_.size() && sameBank(book_[end].place, book_[place].place)) ++end;
  return end;
}

// --- What a job has no word of its own on ------------------------------------------------

// The pause between messages is the owner's or its default.
Millis Engine::JobBase::pauseBefore(const Engine& engine) const { return engine.settings_.pause; }

void Engine::JobBase::asked(Engine& engine, std::size_t place, Millis at) {
  engine.exchange_.asked(place, at, answerWait(engine.book_[place].place, engine.settings_.cable));
}

// --- Fetching -----------------------------------------------------------------------

void Engine::Fetching::begin(Engine& engine) {
  engine.planMore(engine.book_.size());
  engine.say(receivedText(engine.counts_, limit()));
  startPass(engine);
}

bool Engine::Fetching::next(Engine& engine) {
  PlaceBook& book = engine.book_;
  if (passAt_ < pass_.size()) {
    const std::size_t place = pass_[passAt_];
    ++book[place].tries;
    engine.outbox_.put(Outgoing{requestFor(book[place].place), place, 0, std::nullopt});
    return true;
  }
  // The pass is over: what did not answer is asked for again, unless the bank was given up.
  const std::size_t first = bankFirst_;
  if (first < book.size() && !bankGivenUp_) {
    std::vector<std::size_t> again;
    for (std::size_t place = first; place < engine.bankEnd(first); ++place) {
      if (!book[place].answer && book[place].tries < kBackupTries) again.push_back(place);
    }
    if (!again.empty()) {
      engine.planMore(again.size());
      pass_ = std::move(again);
      passAt_ = 0;
      return true;
    }
  }
  if (first < book.size()) bankFirst_ = engine.bankEnd(first);
  if (bankFirst_ == book.size()) {
    engine.finishFetch(false);
    return false;
  }
  startPass(engine);
  return true;
}

// A bank's first pass, from its first place: each of its places.
void Engine::Fetching::startPass(const Engine& engine) {
  pass_.clear();
  for (std::size_t place = bankFirst_; place < engine.bankEnd(bankFirst_); ++place) {
    pass_.push_back(place);
  }
  passAt_ = 0;
  bankGivenUp_ = false;
}

// The requests of this pass up to the last one made that have no answer now, in a row.
std::size_t Engine::Fetching::unansweredInARow(const Engine& engine) const {
  std::size_t count = 0;
  for (std::size_t index = passAt_ + 1; index-- > 0;) {
    if (engine.book_[pass_[index]].answer) break;
    ++count;
  }
  return count;
}

void Engine::Fetching::answerCame(Engine& engine, std::size_t, Millis) {
  engine.tick();
  ++passAt_;
}

void Engine::Fetching::answerLate(Engine& engine, std::size_t) {
  engine.tick();
  // A pass of fewer places is asked again instead: each place has its tries.
  if (unansweredInARow(engine) >= kUnansweredInARow) {
    bankGivenUp_ = true;
    passAt_ = pass_.size();
  } else {
    ++passAt_;
  }
}

// Any answer after the place's first request counts.
void Engine::Fetching::take(Engine& engine, std::span<const std::uint8_t> message, Millis at) {
  const std::optional<std::size_t> place = engine.askedPlaceOf(message, at);
  if (!place) return;
  PlaceRecord& record = engine.book_[*place];
  if (!record.answer) {
    ++engine.counts_.kept;
    engine.counts_.bytes += message.size();
  }
  record.answer = Answer{{message.begin(), message.end()}, at};  // a second one replaces the first
}

void Engine::Fetching::heard(Engine& engine) { engine.say(receivedText(engine.counts_, limit())); }

void Engine::Fetching::stop(Engine& engine) { engine.finishFetch(true); }

void Engine::Fetching::fail(Engine& engine, const std::string& reason) {
  engine.finishFetch(false, reason);
}

// --- Recording ----------------------------------------------------------------------

void Engine::Recording::begin(Engine& engine) { engine.say(receivedText(engine.counts_, limit_)); }

void Engine::Recording::take(Engine& engine, std::span<const std::uint8_t> message, Millis) {
  GatheredCounts& counts = engine.counts_;
  if (counts.full || recorded_.size() + message.size() > limit_) {
    counts.full = true;
    return;
  }
  recorded_.insert(recorded_.end(), message.begin(), message.end());
  ++counts.kept;
  counts.bytes += message.size();
}

void Engine::Recording::heard(Engine& engine) {
  engine.say(receivedText(engine.counts_, limit_));
  if (engine.counts_.full) engine.finishRecording(*this);
}

void Engine::Recording::stop(Engine& engine) { engine.finishRecording(*this); }

void Engine::Recording::fail(Engine& engine, const std::string& reason) {
  engine.finishRecording(*this, reason);
}

// --- Answers --------------------------------------------------------------------------

void Engine::takeMessages(Millis at) {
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
    } else {
      ask([&](auto& job) { job.take(*this, message, at); });
    }
  }
  counts_.dropped = brokenAnswers_ + collector_.dropped();
  collector_.forget();
  ask([&](auto& job) { job.heard(*this); });
}

std::optional<std::size_t> Engine::askedPlaceOf(std::span<const std::uint8_t> message,
                                                Millis at) const {
  const std::optional<Place> place = answeredPlace(message);
  if (!place) return std::nullopt;
  const std::optional<std::size_t> found = book_.find(*place);
  // An answer for a place the job does not ask for is no answer, nor one that came
  // before the job asked: it may answer a request of a job before.
  if (found && book_[*found].firstAsked && at >= *book_[*found].firstAsked) return found;
  return std::nullopt;
}

std::size_t Engine::limit() const {
  return ask([](const auto& job) { return job.limit(); });
}

// --- What is said -----------------------------------------------------------------------

void Engine::tick(std::size_t steps) {
  done_ += steps;
  // Leaves out a progress event that would repeat the last one; plan calls this with 0 steps to
  // report a new total alone.
  if (lastProgress_ && lastProgress_->done == done_ && lastProgress_->planned == planned_) return;
  lastProgress_ = Progress{done_, planned_};
  events_.push_back(*lastProgress_);
}

void Engine::planMore(std::size_t steps) {
  planned_ += steps;
  tick(0);
}

void Engine::say(std::string text) {
  // Steps that lead to the same text as before add no event.
  if (text == lastStatus_) return;
  lastStatus_ = text;
  events_.push_back(Status{std::move(text)});
}

// Every job ends here, whatever the outcome. Finished is the last event, so results such as
// Received must be pushed before the call.
void Engine::finish(Outcome outcome, std::string text) {
  finished_ = true;
  outbox_.drop();
  exchange_.end();
  wake_.reset();
  events_.push_back(Finished{outcome, std::move(text)});
}

// Joins the answers in the order of the book, not of arrival, and passes over places without one.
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

void Engine::finishRecording(const Recording& recording, const std::string& reason) {
  if (counts_.kept > 0) events_.push_back(Received{recording.recorded()});
  std::string text = receivedText(counts_, limit());
  if (!reason.empty()) text += " Recording stopped: " + reason;
  finish(reason.empty() ? Outcome::complete : Outcome::failed, text);
}

void Engine::endWithFailure(const std::string& reason) {
  ask([&](auto& job) { job.fail(*this, reason); });
}

}  // namespace instrument
