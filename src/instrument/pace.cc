#include "instrument/pace.h"

#include <algorithm>

#include "instrument/exchange.h"

namespace instrument {

void Pace::roundTrip(Millis took) {
  shortestTrip_ = shortestTrip_ ? std::min(*shortestTrip_, took) : took;
  longestTrip_ = std::max(longestTrip_, took);
}

Millis Pace::probeWait() const {
  if (!shortestTrip_) return kFirstProbeWaitMs;
  return std::max(kShortestProbeWaitMs, longestTrip_ + longestTrip_ / 4 + 10);
}

Millis Pace::nextWait(Millis after, Millis wait) const {
  if (answeredAfter_ && after + wait < *answeredAfter_) return probeWait();
  return std::min(kAnswerWaitMs, 2 * wait);
}

// The times within this of each other are one: 3% of the time, and 2 ms at least.
Millis Pace::closeEnough(Millis answered) const { return std::max<Millis>(2, answered / 32); }

Millis Pace::between(Millis early, Millis late, std::size_t remaining, Millis cost) const {
  const Millis saving = (late - early) / 2 * static_cast<Millis>(remaining);
  if (late - early <= closeEnough(late) || saving <= cost) return late;
  return std::max<Millis>(0, early + (late - early + 1) / 2);
}

Millis Pace::firstAsk(std::size_t remaining) const {
  if (!answeredAfter_) return std::max<Millis>(0, unansweredAfter_ + 1);
  return between(unansweredAfter_, *answeredAfter_, remaining, probeWait());
}

Millis Pace::gap(std::size_t remaining) const {
  if (!droppedAfter_) return 0;
  if (!keptAfter_) return std::clamp(4 * *droppedAfter_, kFirstGapMs, kLongestGapMs);
  // A program dropped costs about one more gap, and its read-back.
  return between(*droppedAfter_, *keptAfter_, remaining, *keptAfter_ + probeWait());
}

void Pace::kept(Millis interval) {
  if (!droppedAfter_) return;  // no gap needed so far
  if (!keptAfter_ || interval < *keptAfter_) keptAfter_ = interval;
  if (*droppedAfter_ >= *keptAfter_) droppedAfter_ = *keptAfter_ - 1;
}

void Pace::dropped(Millis interval) {
  droppedAfter_ = std::max(droppedAfter_.value_or(0), interval);
  if (keptAfter_ && *droppedAfter_ >= *keptAfter_) keptAfter_.reset();
}

void Pace::answered(Millis after) {
  after = std::max<Millis>(0, after);
  if (!answeredAfter_ || after < *answeredAfter_) answeredAfter_ = after;
  // What was not answered then may have been an answer lost, not an instrument busy.
  if (unansweredAfter_ >= *answeredAfter_) unansweredAfter_ = *answeredAfter_ - 1;
}

void Pace::unanswered(Millis after) {
  unansweredAfter_ = std::max(unansweredAfter_, after);
  // The instrument takes longer now than it did: what was answered then is learned anew.
  if (answeredAfter_ && unansweredAfter_ >= *answeredAfter_) answeredAfter_.reset();
}

}  // namespace instrument
