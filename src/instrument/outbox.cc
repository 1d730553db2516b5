#include "instrument/outbox.h"

#include <algorithm>
#include <utility>

namespace instrument {

Millis cableTime(std::size_t length) { return static_cast<Millis>((length * 32 + 99) / 100); }

std::optional<Outbox::Pending> Outbox::pending(Millis now, Millis pause) {
  if (outstanding_) return Pending{};
  if (ready_) return Pending{now};
  if (!outgoing_) return std::nullopt;
  const Millis due = nextDue(now, pause);
  const Millis handOverAt = due - handOverAhead_;
  if (now < handOverAt) return Pending{handOverAt};
  ready_ = Send{outgoing_->bytes, std::max(due, now), nextId_++};
  return Pending{now};
}

// Everything is due as a next message would be after the last one (its delivery, the
// pause, the cable's time): the messages between them, the read-back after them.
Millis Outbox::nextDue(Millis now, Millis pause) const {
  if (outgoing_->notBefore) return std::max(now, *outgoing_->notBefore);
  if (!lastMessage_) return now;
  const Millis onCable = cable_ ? cableTime(lastMessage_->length) : 0;
  return std::max(now, lastMessage_->at + pause + onCable);
}

std::optional<Send> Outbox::poll() {
  if (!ready_) return std::nullopt;
  outstanding_ = ready_->id;
  return std::exchange(ready_, std::nullopt);
}

std::optional<Outgoing> Outbox::confirm(std::uint64_t id, Millis at) {
  if (outstanding_ != id) return std::nullopt;
  outstanding_.reset();
  Outgoing outgoing = std::move(*outgoing_);
  outgoing_.reset();
  if (!outgoing.request) lastMessage_ = Delivered{at, outgoing.bytes.size()};
  return outgoing;
}

bool Outbox::refuse(std::uint64_t id) {
  if (outstanding_ != id) return false;
  outstanding_.reset();  // not sent
  return true;
}

void Outbox::drop() {
  outgoing_.reset();
  ready_.reset();
  outstanding_.reset();
}

}  // namespace instrument
