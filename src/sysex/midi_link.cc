/*
 * Cuts a stream of MIDI bytes into complete SysEx messages, reads a message's identity from its
 * first bytes and builds the dump requests. The collector stores messages back to back in kept_,
 * with the unfinished one at the tail from messageStart_; its offset enters starts_ only once the
 * end byte is in. Its progress lives in members, so a message may be spread over several take()
 * calls.
 */
#include "sysex/midi_link.h"

namespace sysex {
namespace {

constexpr std::uint8_t kFirstRealTimeByte = 0xF8;
constexpr std::uint8_t kProgramDumpRequestType = 0x05;
constexpr std::uint8_t kEditBufferDumpRequestType = 0x06;
// Start byte, identity, bank, program: the bytes that tell a program block's place.
constexpr std::size_t kPlaceLength = kIntroductionLength + 2;

}  // namespace

void SysExCollector::drop() {
  // Finished messages lie before messageStart_, so cutting the tail there leaves them and their
  // offsets intact.
  kept_.resize(messageStart_);
  inMessage_ = false;
}

void SysExCollector::take(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    // Real-time bytes may arrive in the middle of a message, so they are skipped without breaking
    // it off.
    if (full_ || byte >= kFirstRealTimeByte) continue;
    // A start inside a message gives up the old one and begins anew at the same offset: F0 01 F0
    // 02 F7 keeps F0 02 F7 and counts one dropped.
    if (byte == kStartByte) {
      if (inMessage_) {
        drop();
        ++dropped_;
      }
      messageStart_ = kept_.size();
      inMessage_ = true;
    } else if (byte >= kFirstStatusByte && byte != kEndByte) {
      // A channel message, or a status byte that breaks the message coming in.
      if (inMessage_) {
        drop();
        ++dropped_;
      }
      continue;
    } else if (!inMessage_) {
      continue;  // a channel message's data, or an end byte without a start
    }
    // Tested before the byte is stored, so kept_ never grows past limit_ and a message that ends
    // exactly on the limit is kept. Once full_ is set, later bytes are ignored; the message cut
    // off here does not count in dropped_.
    if (kept_.size() == limit_) {
      drop();
      full_ = true;
      continue;
    }
    kept_.push_back(byte);
    if (byte == kEndByte) {
      starts_.push_back(messageStart_);
      inMessage_ = false;
    }
  }
}

std::span<const std::uint8_t> SysExCollector::message(std::size_t index) const {
  // A message ends where the next one starts, and the last where messages() ends. The index must
  // be below starts_.size().
  const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : messages().size();
  return messages().subspan(starts_[index], end - starts_[index]);
}

MessageIdentity identify(std::span<const std::uint8_t> message) {
  MessageIdentity identity;
  // The length test comes first because the start byte and the identity are read without further
  // checks.
  if (message.size() < kIntroductionLength || message[0] != kStartByte) return identity;
  SysExHdrDevice device = identityFromBytes(message.subspan<1, kIdentityLength>());
  identity.prophet = isProphetMessage(device);
  if (!identity.prophet) return identity;
  if (device.Type_id == kEditBufferType) identity.kind = MessageKind::editBuffer;
  // A program block too short to hold bank and program still counts as a Prophet message but keeps
  // the default kind.
  if (device.Type_id == kProgramDataType && message.size() >= kPlaceLength) {
    identity.kind = MessageKind::program;
    identity.bankId = message[kIntroductionLength];
    identity.programId = message[kIntroductionLength + 1];
  }
  return identity;
}

std::array<std::uint8_t, 7> programDumpRequest(std::uint8_t bankId, std::uint8_t programId) {
  return {kStartByte,
          kProphetProgramData.Manufacturer_id,
          kProphetProgramData.Device_id,
          kProgramDumpRequestType,
          bankId,
          programId,
          kEndByte};
}

std::array<std::uint8_t, 5> editBufferDumpRequest() {
  return {kStartByte, kProphetProgramData.Manufacturer_id, kProphetProgramData.Device_id,
          kEditBufferDumpRequestType, kEndByte};
}

}  // namespace sysex
