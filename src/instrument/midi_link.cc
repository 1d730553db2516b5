/*
 * Sorts incoming bytes into one buffer, where complete messages lie back to back and the one still
 * coming in follows from messageStart_ on. take() appends to that tail, drop() cuts it off, and
 * forget() moves it to the front once the caller is done with the rest. The functions after the
 * collector keep no state: they read a whole message or build request bytes.
 */
#include "instrument/midi_link.h"

#include <algorithm>

namespace instrument {
namespace {

constexpr std::uint8_t kFirstRealTimeByte = 0xF8;
constexpr std::uint8_t kProgramDumpRequestType = 0x05;
constexpr std::uint8_t kEditBufferDumpRequestType = 0x06;
// Start byte, identity, bank, program: the bytes that tell a program block's place.
constexpr std::size_t kPlaceLength = sysex::kIntroductionLength + 2;

}  // namespace

// Cuts the buffer back to messageStart_, so complete messages and their starts stay. Counting is
// left to take(), since a message cut at the limit does not count as dropped.
void SysExCollector::drop() {
  kept_.resize(messageStart_);
  inMessage_ = false;
}

void SysExCollector::take(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    if (full_ || byte >= kFirstRealTimeByte) continue;
    if (byte == sysex::kStartByte) {
      if (inMessage_) {
        drop();
        ++dropped_;
      }
      messageStart_ = kept_.size();
      inMessage_ = true;
    } else if (byte >= sysex::kFirstStatusByte && byte != sysex::kEndByte) {
      // A channel message, or a status byte that breaks the message coming in.
      if (inMessage_) {
        drop();
        ++dropped_;
      }
      continue;
    } else if (!inMessage_) {
      continue;  // a channel message's data, or an end byte without a start
    }
    // Tested before the append, so kept_ never grows past limit_. full_ then stays set, even
    // through forget().
    if (kept_.size() == limit_) {
      drop();
      full_ = true;
      continue;
    }
    kept_.push_back(byte);
    if (byte == sysex::kEndByte) {
      starts_.push_back(messageStart_);
      inMessage_ = false;
    }
  }
}

void SysExCollector::forget() {
  // With one 3-byte message and 2 bytes of the next, incoming is 2 and those bytes move from index
  // 3 to 0; messageStart_ must follow them.
  const std::size_t incoming = inMessage_ ? kept_.size() - messageStart_ : 0;
  std::copy(kept_.end() - static_cast<std::ptrdiff_t>(incoming), kept_.end(), kept_.begin());
  kept_.resize(incoming);
  messageStart_ = 0;
  starts_.clear();
}

std::span<const std::uint8_t> SysExCollector::message(std::size_t index) const {
  // `index` must be below starts_.size(). The last message ends where messages() does, which
  // leaves out the one coming in.
  const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : messages().size();
  return messages().subspan(starts_[index], end - starts_[index]);
}

MessageIdentity identify(std::span<const std::uint8_t> message) {
  MessageIdentity identity;
  if (message.size() < sysex::kIntroductionLength || message[0] != sysex::kStartByte)
    return identity;
  SysExHdrDevice device = sysex::identityFromBytes(message.subspan<1, sysex::kIdentityLength>());
  identity.prophet = sysex::isProphetMessage(device);
  if (!identity.prophet) return identity;
  if (device.Type_id == sysex::kEditBufferType) identity.kind = sysex::MessageKind::editBuffer;
  // A program message too short to hold bank and program keeps kind `other`, though prophet is
  // already true.
  if (device.Type_id == sysex::kProgramDataType && message.size() >= kPlaceLength) {
    identity.kind = sysex::MessageKind::program;
    identity.bankId = message[sysex::kIntroductionLength];
    identity.programId = message[sysex::kIntroductionLength + 1];
  }
  return identity;
}

std::array<std::uint8_t, 7> programDumpRequest(std::uint8_t bankId, std::uint8_t programId) {
  return {sysex::kStartByte,
          sysex::kProphetProgramData.Manufacturer_id,
          sysex::kProphetProgramData.Device_id,
          kProgramDumpRequestType,
          bankId,
          programId,
          sysex::kEndByte};
}

std::array<std::uint8_t, 5> editBufferDumpRequest() {
  return {sysex::kStartByte, sysex::kProphetProgramData.Manufacturer_id,
          sysex::kProphetProgramData.Device_id, kEditBufferDumpRequestType, sysex::kEndByte};
}

}  // namespace instrument
