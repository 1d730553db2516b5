/*
 * Turns messages into their output bytes and sends them to a file in batches. BatchWriter::write()
 * sizes a message with writtenLength() and has layOut() build it in place at the end of the batch.
 * writtenLength() and layOut() must agree on the length for each kind, since batchEnd_ advances by
 * the first while the second fills the bytes. What is still in the batch reaches the file only
 * through flush(), so a final flush() must end a run.
 */
#include "sysex/block_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

void errWriter::write(std::span<const std::uint8_t> bytes) {
  if (err) return;
  platform::WriteResult result = w.writeAll(bytes);
  nbytes += result.written;
  err = std::move(result.error);
}

namespace sysex {
namespace {

// A message read clean keeps its packed bytes: they are copied, and only the groups that the
// run may have changed are packed again from the payload.
void layOutPacked(const Message& message, std::span<std::uint8_t> packed) {
  // With no packed copy to start from, the whole payload is packed.
  if (message.packed.empty()) {
    packInto(message.block.payload, packed);
    return;
  }
  std::memcpy(packed.data(), message.packed.data(), kPackedLength);
  const std::span<const std::uint8_t> payload = message.block.payload;
  // Group 3, for example, packs payload bytes 21-27 into packed bytes 24-31. A payload change
  // outside the listed groups would not reach the output here, because the copied bytes stand for
  // it.
  for (std::size_t index = 0; index < kNamesAndReferencesGroups.count; ++index) {
    const std::size_t group = kNamesAndReferencesGroups.groups[index];
    packGroup(payload.subspan(group * kGroupData).first<kGroupData>(),
              packed.subspan(group * kGroupLength).first<kGroupLength>());
  }
}

void layOutPreset(const std::array<std::uint8_t, kIntroductionLength>& introduction,
                  std::span<const std::uint8_t> location, const Message& message,
                  std::span<std::uint8_t> into) {
  auto next = std::copy(introduction.begin(), introduction.end(), into.begin());
  next = std::copy(location.begin(), location.end(), next);
  // 6 for a program, 4 for an edit buffer, whose location is empty.
  std::size_t packedOffset = static_cast<std::size_t>(next - into.begin());
  layOutPacked(message, into.subspan(packedOffset, kPackedLength));
  std::copy(kBlockEnding.begin(), kBlockEnding.end(),
            into.begin() + static_cast<std::ptrdiff_t>(packedOffset + kPackedLength));
}

}  // namespace

std::size_t writtenLength(const Message& message) {
  switch (message.kind) {
    case MessageKind::program:
      return kBlockLength;
    case MessageKind::editBuffer:
      return kEditBufferLength;
    case MessageKind::other:
      break;
  }
  return message.bytes.size();
}

void layOut(const Message& message, std::span<std::uint8_t> into) {
  const SysExHdr& header = message.block.header;
  const std::array<std::uint8_t, kLocationLength> location = {header.Bank_id, header.Prgm_id};
  switch (message.kind) {
    case MessageKind::program:
      layOutPreset(kBlockIntroduction, location, message, into);
      return;
    case MessageKind::editBuffer:
      layOutPreset(kEditBufferIntroduction, {}, message, into);
      return;
    case MessageKind::other:
      std::copy(message.bytes.begin(), message.bytes.end(), into.begin());
      return;
  }
}

BatchWriter::BatchWriter(platform::Output& file)
    : file_(file),
      batchStorage_(new std::uint8_t[kBatchLength]),  // laid out before it is handed over
      batch_(batchStorage_.get(), kBatchLength) {}

std::optional<platform::Failure> BatchWriter::write(const Message& message) {
  std::size_t length = writtenLength(message);
  // In the first batch of 114,688 bytes, 24 programs take 112,560; the 25th would end at 117,250,
  // so the batch goes out first. If that write fails, the message is not added.
  if (batchEnd_ + length > batch_.size()) {
    if (std::optional<platform::Failure> failure = flush()) return failure;
    grow();
  }
  layOut(message, batch_.subspan(batchEnd_, length));
  batchEnd_ += length;
  return std::nullopt;
}

void BatchWriter::grow() {
  if (batch_.size() >= kLargestBatchLength) return;
  const std::size_t length = std::min(2 * batch_.size(), kLargestBatchLength);
  // Safe to drop the old buffer only because write() calls flush() first; batch_ must then be
  // pointed at the new one.
  batchStorage_.reset(new std::uint8_t[length]);  // empty: nothing to carry over
  batch_ = std::span(batchStorage_.get(), length);
}

std::optional<platform::Failure> BatchWriter::flush() {
  errWriter writer{file_, std::nullopt, 0};
  writer.write(batch_.first(batchEnd_));
  written_ += writer.nbytes;
  // The batch is emptied on failure too, so a later flush() does not send the same bytes twice.
  batchEnd_ = 0;
  if (writer.err) return platform::fatal(*writer.err);
  return std::nullopt;
}

}  // namespace sysex
