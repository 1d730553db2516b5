#pragma once

#include <cstddef>
#include <optional>

#include "instrument/place.h"
#include "instrument/place_book.h"
#include "instrument/settings.h"

// One request and its answer, as the fetch, the backup and the read-back each ask: the
// wait counts from the request's hand-over.

namespace instrument {

/// How long a request waits for its answer.
inline constexpr Millis kAnswerWaitMs = 2000;

/// The wait for `place`'s answer. On a 5-pin cable the request, then the answer, take
/// their time on the wire (a program 1.5 s): the wait is that much longer, so that the
/// instrument still has its two seconds.
Millis answerWait(const Place& place, bool cable);

class Exchange {
 public:
  /// The request for `place` was handed over at `at`.
  void asked(std::size_t place, Millis at, Millis wait) {
    awaited_ = place;
    since_ = at;
    deadline_ = at + wait;
  }
  std::optional<std::size_t> awaited() const { return awaited_; }
  Millis deadline() const { return deadline_; }
  /// When the request awaited was handed over.
  Millis since() const { return since_; }
  void end() { awaited_.reset(); }

 private:
  std::optional<std::size_t> awaited_;
  Millis since_ = 0;
  Millis deadline_ = 0;
};

}  // namespace instrument
