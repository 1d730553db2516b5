#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "instrument/place.h"
#include "instrument/plan.h"
#include "instrument/settings.h"

// The engine's record of each place a job asks for or sends to: what it answered, what
// the backup kept of it, when its program was delivered and read back, and whether it is
// verified. Every job keeps its places here, built in one function.

namespace instrument {

/// A whole message from the instrument, with the time it arrived.
struct Answer {
  std::vector<std::uint8_t> bytes;
  Millis at = 0;
};

struct PlaceRecord {
  Place place;
  std::optional<std::size_t> message;  // the plan's message sent there
  std::optional<Millis> firstAsked;    // when the job first asked for it
  unsigned tries = 0;                  // the requests for it of a fetch or a backup
  std::optional<Answer> answer;        // its latest answer
  std::optional<Answer> backup;        // its answer while the backup is taken
  std::optional<Millis> delivered;     // its program's last delivery
  /// Its first read-back request: only an answer after it reads back what the place holds
  /// since it was sent (a doubled or late answer of the backup may come after the delivery
  /// and tell of what the place held before).
  std::optional<Millis> readBackAsked;
  /// Read back with its program after its last delivery: kept until it is delivered again.
  bool verified = false;
  /// Read back holding another program after its last delivery: not stored.
  bool heldOther = false;
  /// When the first answer that read it back since its last delivery came.
  std::optional<Millis> judgedAt;
  /// The cut answers heard before the job first asked for it.
  std::size_t brokenBeforeAsked = 0;
};

class PlaceBook {
 public:
  PlaceBook() = default;
  /// A record for each of `places`, each knowing which of `messages` is sent there.
  static PlaceBook of(const std::vector<Place>& places,
                      const std::vector<PlannedMessage>& messages = {});

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  PlaceRecord& operator[](std::size_t index) { return records_[index]; }
  const PlaceRecord& operator[](std::size_t index) const { return records_[index]; }
  /// The index of `place`'s record; none for a place the job has no business with.
  std::optional<std::size_t> find(const Place& place) const;

  void setVerified(std::size_t index, bool verified);
  std::size_t verifiedCount() const { return verifiedCount_; }
  std::size_t answeredCount() const;

 private:
  std::vector<PlaceRecord> records_;
  std::map<Place, std::size_t> indexOf_;
  std::size_t verifiedCount_ = 0;
};

}  // namespace instrument
