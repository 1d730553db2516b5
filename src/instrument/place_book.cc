/*
 * Keeps a job's places as records in the order given, with a map from each place to its index.
 * find() turns the place of an answer into the index that operator[] and setVerified() take.
 */
#include "instrument/place_book.h"

#include <algorithm>

namespace instrument {

PlaceBook PlaceBook::of(const std::vector<Place>& places,
                        const std::vector<PlannedMessage>& messages) {
  PlaceBook book;
  book.records_.reserve(places.size());
  for (std::size_t index = 0; index < places.size(); ++index) {
    PlaceRecord& record = book.records_.emplace_back();
    record.place = places[index];
    book.indexOf_[places[index]] = index;
  }
  for (std::size_t index = 0; index < messages.size(); ++index) {
    // A message's place is an index into its plan's places, so `places` must be that same list in
    // the same order.
    if (const std::optional<std::size_t>& place = messages[index].place) {
      book.records_[*place].message = index;
    }
  }
  return book;
}

std::optional<std::size_t> PlaceBook::find(const Place& place) const {
  const auto found = indexOf_.find(place);
  if (found == indexOf_.end()) return std::nullopt;
  return found->second;
}

void PlaceBook::setVerified(std::size_t index, bool verified) {
  bool& now = records_[index].verified;
  // Without this return, verifying a record twice would count it twice.
  if (now == verified) return;
  now = verified;
  if (verified) {
    ++verifiedCount_;
  } else {
    --verifiedCount_;
  }
}

std::size_t PlaceBook::answeredCount() const {
  return static_cast<std::size_t>(std::count_if(
      records_.begin(), records_.end(), [](const PlaceRecord& record) { return record.answer; }));
}

}  // namespace instrument
