#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sysex/block.h"

// What passes between sgrenum and the instrument over MIDI: the SysEx messages gathered
// out of the bytes an input port delivers, what each of them is, and the requests that make
// the instrument send its programs.

namespace instrument {

using sysex::MessageKind;

/// Gathers the complete SysEx messages (0xF0 ... 0xF7) out of the bytes of a MIDI input, in
/// whatever pieces they come. Real-time bytes (0xF8-0xFF) may come between a message's
/// bytes and are dropped; every other MIDI message is ignored; a message broken by a new
/// 0xF0 or another status byte before its 0xF7 is dropped and counted. Stops keeping
/// messages once they would pass `limit` bytes, so memory stays bounded.
class SysExCollector {
 public:
  static constexpr std::size_t kDefaultLimit = std::size_t{64} * 1024 * 1024;

  explicit SysExCollector(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  /// Takes the next bytes from the port.
  void take(std::span<const std::uint8_t> bytes);

  /// The complete messages so far, back to back, in the order they came.
  std::span<const std::uint8_t> messages() const {
    return {kept_.data(), inMessage_ ? messageStart_ : kept_.size()};
  }
  /// Where each complete message starts in messages().
  const std::vector<std::size_t>& starts() const { return starts_; }
  /// The complete message numbered `index` (from 0), 0xF0 to 0xF7.
  std::span<const std::uint8_t> message(std::size_t index) const;
  std::size_t dropped() const { return dropped_; }
  /// Lets go of the complete messages, keeping the one coming in: for a caller that has
  /// looked at them and keeps what it needs itself.
  void forget();
  /// True once a message would have passed the limit: nothing more is kept.
  bool full() const { return full_; }

 private:
  void drop();

  std::size_t limit_;
  std::vector<std::uint8_t> kept_;  // complete messages, then the one coming in
  std::vector<std::size_t> starts_;
  std::size_t messageStart_ = 0;
  bool inMessage_ = false;
  std::size_t dropped_ = 0;
  bool full_ = false;
};

/// What a message is, as far as requesting programs cares.
struct MessageIdentity {
  bool prophet = false;  // of the Prophet X or XL
  MessageKind kind = MessageKind::other;
  std::uint8_t bankId = 0;  // for a program
  std::uint8_t programId = 0;
};

/// Tells what a whole message (0xF0 to 0xF7) is.
MessageIdentity identify(std::span<const std::uint8_t> message);

/// The Program Dump Request for a stored program: the instrument answers with that
/// program's Program Data message.
std::array<std::uint8_t, 7> programDumpRequest(std::uint8_t bankId, std::uint8_t programId);

/// The Edit Buffer Dump Request: the instrument answers with its Edit Buffer Data message.
std::array<std::uint8_t, 5> editBufferDumpRequest();

}  // namespace instrument
