#include "page/conversation.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace page {
namespace {

// Gives the planned places that the backup also holds, in the plan's order: a backup of A and B
// with a plan of C, B gives B.
std::vector<instrument::Place> overwritten(const std::vector<instrument::Place>& backup,
                                           const std::vector<instrument::Place>& planned) {
  std::vector<instrument::Place> places;
  for (const instrument::Place& place : planned) {
    if (std::find(backup.begin(), backup.end(), place) != backup.end()) places.push_back(place);
  }
  return places;
}

}  // namespace

// Replaces the plan of any earlier question. The plan counted here is the very one start sends, so
// the number in the question holds for the send.
Question Conversation::askToSend(bool all, bool paced, const std::string& portName) {
  asked_ = session_.sendPlan(all);
  askedPaced_ = paced;
  askedRestore_ = false;
  Question question{asked_->problem, "", asked_->notes};
  if (!question.problem.empty()) {
    // Without a plan, start refuses the send.
    asked_.reset();
    return question;
  }
  const std::size_t count = asked_->messages.size();
  if (!paced) {
    question.question = instrument::backupQuestion(count, portName);
    return question;
  }
  question.question = instrument::sendQuestion(count, portName);
  // The backup in hand holds what was there before the send it was made for.
  if (backup_) {
    const std::vector<instrument::Place> places = overwritten(backup_->places, asked_->places);
    if (!places.empty()) question.question += instrument::backupOutdatedText(places);
  }
  return question;
}

Question Conversation::askToRestore(const std::string& portName) {
  // Dropped before anything else, so an earlier send question cannot be started once a restore was
  // asked for, even if there is nothing to restore.
  asked_.reset();
  if (originals_.empty()) return {"There is no backup to put back.", "", ""};
  asked_ = planOfBackup(originals_.bytes());
  askedPaced_ = false;
  // With the paced flag off and this one on, start accepts the plan for both restore and
  // sendPaced, but not for send.
  askedRestore_ = true;
  Question question{asked_->problem, "", ""};
  if (!question.problem.empty()) {
    asked_.reset();
    return question;
  }
  question.question =
      instrument::restoreQuestion(asked_->messages.size(), originals_.since(), portName);
  return question;
}

bool Conversation::start(const JobRequest& request, instrument::Millis now) {
  if (engine_) return false;
  const instrument::Settings settings =
      instrument::settingsFor({pauseChosen(request.pauseText), request.cable, request.portName,
                               request.localMillis, request.inputName},
                              instrument::kHandOverAheadMs);
  // A send goes with the question asked for it; a backup may also be put back paced only.
  const bool asked = request.job == Job::send        ? asked_ && !askedRestore_ && !askedPaced_
                     : request.job == Job::sendPaced ? asked_ && (askedPaced_ || askedRestore_)
                     : request.job == Job::restore   ? asked_ && askedRestore_
                                                     : true;
  if (!asked) return false;
  if (request.job == Job::fetch) {
    fetching_ = instrument::placesOf(request.bank);
    if (fetching_.empty()) fetching_ = instrument::placesFromText(request.bank).places;
    if (fetching_.empty()) return false;
  }
  job_ = request.job;
  broughtSomething_ = false;
  switch (request.job) {
    case Job::fetch:
      engine_.emplace(instrument::Engine::fetch(fetching_, settings));
      break;
    case Job::record:
      engine_.emplace(instrument::Engine::record(settings));
      break;
    case Job::send:
      sending_ = asked_->places;
      engine_.emplace(instrument::Engine::send(std::move(*asked_), settings));
      break;
    case Job::sendPaced:
      // With no backup of its own, what it overwrites before any backup held it is lost:
      // each place it reaches is written (handed()), and no later backup holds its original.
      sending_ = asked_->places;
      engine_.emplace(instrument::Engine::sendPaced(std::move(*asked_), settings));
      break;
    case Job::restore:
      engine_.emplace(instrument::Engine::restore(std::move(*asked_), settings));
      break;
  }
  asked_.reset();
  actions_.clear();
  programSends_.clear();
  driver_.emplace(*engine_, port_, [this](const instrument::Event& event) { return tell(event); });
  driver_->start(now);
  return true;
}

void Conversation::deliver(instrument::Millis now, const instrument::EngineInput& input) {
  if (driver_) driver_->deliver(now, input);
}

void Conversation::received(instrument::Millis now, instrument::Millis at,
                            std::span<const std::uint8_t> bytes) {
  deliver(now, instrument::Heard{at, {bytes.begin(), bytes.end()}});
}

void Conversation::wake(instrument::Millis now) {
  if (driver_) driver_->wake(now);
}

void Conversation::stop(instrument::Millis now) { deliver(now, instrument::StopAsked{}); }

void Conversation::handed(instrument::Millis now, std::uint64_t id, instrument::Millis at) {
  if (const auto sent = programSends_.find(id); sent != programSends_.end()) {
    originals_.written(sent->second);
  }
  deliver(now, instrument::Confirmed{id, at});
}

void Conversation::refused(instrument::Millis now, std::uint64_t id, const std::string& reason) {
  deliver(now, instrument::Declined{id, reason});
}

void Conversation::portLost(instrument::Millis now, instrument::PortSide side) {
  deliver(now, instrument::Lost{side});
}

std::optional<instrument::Millis> Conversation::nextWake() const {
  return driver_ ? driver_->nextWake() : std::nullopt;
}

std::vector<PageAction> Conversation::takeActions() {
  if (!driver_) return {};
  std::vector<PageAction> actions = std::exchange(actions_, {});
  if (driver_->finished()) {
    driver_.reset();
    engine_.reset();
  }
  return actions;
}

instrument::HandOver Conversation::PagePort::send(const instrument::Send& send,
                                                  instrument::Millis) {
  if (const std::optional<instrument::Place> place = instrument::answeredPlace(send.bytes)) {
    conversation_.programSends_[send.id] = *place;
  }
  conversation_.actions_.emplace_back(send);
  return instrument::Later{};
}

// The places a fetch asked for that `received` (whole answers, one after another) holds
// no answer for stay in fetching_.
void Conversation::leaveOutReceived(std::span<const std::uint8_t> received) {
  std::vector<instrument::Place> answered;
  for (auto start = received.begin(); start != received.end();) {
    const auto end = std::find(start, received.end(), std::uint8_t{0xF7});
    if (end == received.end()) break;
    if (const auto place = instrument::answeredPlace({start, end + 1})) answered.push_back(*place);
    start = end + 1;
  }
  std::sort(answered.begin(), answered.end());
  std::erase_if(fetching_, [&](const instrument::Place& place) {
    return std::binary_search(answered.begin(), answered.end(), place);
  });
}

// Each event becomes what the page shows, in order; what came from the instrument becomes
// the open file. A backup is in hand once it is among the actions: it is kept.
instrument::Reply Conversation::tell(const instrument::Event& event) {
  std::vector<PageAction>& page = actions_;
  if (const auto* received = std::get_if<instrument::Received>(&event)) {
    broughtSomething_ = true;
    if (job_ == Job::fetch) leaveOutReceived(received->bytes);
    std::vector<std::uint8_t> bytes = received->bytes;
    page.push_back(Opened{session_.openReceived(received->bytes), std::move(bytes)});
    return instrument::Reply::goOn;
  }
  if (const auto* ready = std::get_if<instrument::BackupReady>(&event)) {
    // Only a whole new backup replaces the one in hand; what the places held before the
    // page first sent to them stays.
    backup_ = Backup{*ready, sending_};
    originals_.backedUp(*ready, sending_);
    page.push_back(*ready);
    return instrument::Reply::goOn;
  }
  // Once a send has written, what its places held before the page first wrote them is
  // offered too, unless the backup in hand holds just that.
  const bool finished = std::holds_alternative<instrument::Finished>(event);
  const bool sent = job_ == Job::send || job_ == Job::sendPaced;
  if (finished && sent && !originals_.empty() &&
      (!backup_ || originals_.bytes() != backup_->ready.bytes)) {
    page.push_back(OriginalsKept{originals_.bytes(), originals_.name()});
  }
  if (finished && job_ == Job::fetch && broughtSomething_ && !fetching_.empty()) {
    page.push_back(MissingPlaces{instrument::placesText(fetching_)});
  }
  std::visit(
      [&](const auto& each) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(each)>, instrument::Received>) {
          page.emplace_back(each);
        }
      },
      event);
  if (finished && (job_ == Job::fetch || job_ == Job::record) && !broughtSomething_) {
    const std::optional<std::string> open =
        session_.isOpen() ? std::optional(session_.openName()) : std::nullopt;
    page.push_back(NothingArrived{instrument::nothingArrivedText(open)});
  }
  return instrument::Reply::goOn;
}

}  // namespace page
