#include "instrument/plan.h"

#include <algorithm>
#include <string_view>

#include "sysex/block_reader.h"
#include "sysex/block_writer.h"
#include "sysex/program.h"

namespace instrument {
namespace {

bool carriesTopBit(std::span<const std::uint8_t> inside) {
  return std::any_of(inside.begin(), inside.end(),
                     [](std::uint8_t byte) { return byte >= sysex::kFirstStatusByte; });
}

// What goes out for a message: a program or edit buffer as the run writes it, with the end
// bytes 0x00 0xF7 in place of the file's (which are not examined, and may be missing);
// another message as the file holds it.
std::vector<std::uint8_t> outgoing(std::span<const std::uint8_t> bytes,
                                   const sysex::Message& message) {
  if (!message.isPreset()) return {bytes.begin(), bytes.end()};
  const std::size_t inside = sysex::writtenLength(message) - sysex::kEndLength;
  std::vector<std::uint8_t> whole(bytes.begin(),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(inside));
  whole.insert(whole.end(), sysex::kBlockEnding.begin(), sysex::kBlockEnding.end());
  return whole;
}

}  // namespace

void PlanBuilder::add(std::span<const std::uint8_t> bytes, const sysex::Message& message,
                      bool wanted) {
  const std::size_t index = count_++;
  std::optional<Place> place;
  if (message.isPreset()) {
    place = Place{message.kind, message.block.header.Bank_id, message.block.header.Prgm_id};
    if (message.kind == sysex::MessageKind::editBuffer) place = kEditBuffer;
    lastOf_[*place] = index;
    ++timesOf_[*place];
  }
  if (!wanted) return;
  std::vector<std::uint8_t> out = outgoing(bytes, message);
  if (!problemAt_ && carriesTopBit(std::span(out).subspan(1, out.size() - 2))) {
    problemAt_ = index;
    problem_ = (place ? " (" + locationOf(*place) + ")" : std::string()) +
               " holds a byte of 0x80 or above, which MIDI cannot carry inside a SysEx "
               "message: nothing was sent.";
  }
  if (!problemAt_ && place && place->kind == sysex::MessageKind::program &&
      place->bankId >= kBanks) {
    problemAt_ = index;
    problem_ = " is for bank id " + std::to_string(place->bankId) +
               ", which the instrument does not have: nothing was sent.";
  }
  taken_.push_back({index, std::move(out), place});
}

Plan PlanBuilder::finish(bool whole) {
  Plan plan;
  if (!whole) {
    plan.problem = "The file is not whole messages of the instrument: nothing was sent.";
    return plan;
  }
  if (problemAt_) {
    // Numbered among all the file's messages, as the owner counts them in the file.
    plan.problem =
        "Message " + std::to_string(*problemAt_ + 1) + " of " + std::to_string(count_) + problem_;
    return plan;
  }
  for (Taken& taken : taken_) {
    if (taken.place && lastOf_[*taken.place] != taken.index) continue;
    PlannedMessage planned{std::move(taken.bytes), std::nullopt};
    if (taken.place) {
      planned.place = plan.places.size();
      plan.places.push_back(*taken.place);
      const std::size_t times = timesOf_[*taken.place];
      if (times > 1) {
        plan.notes += locationOf(*taken.place) + " is in the file " + std::to_string(times) +
                      " times: the last one is sent.\n";
      }
    }
    plan.messages.push_back(std::move(planned));
  }
  return plan;
}

namespace {

class SpanInput final : public platform::Input {
 public:
  explicit SpanInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  platform::Result<std::uint64_t> size() override { return std::uint64_t{bytes_.size()}; }

  platform::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const std::size_t length = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.begin(), length, buffer.begin());
    bytes_ = bytes_.subspan(length);
    return length;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The plan that cannot go because the file does not read: the reader's own words, as the
// run and the listing give them, without "ERROR: " and the line break.
Plan unreadable(const platform::Failure& failure) {
  std::string_view text = failure.message;
  if (text.starts_with("ERROR: ")) text.remove_prefix(7);
  while (text.ends_with('\n')) text.remove_suffix(1);
  Plan plan;
  plan.problem = text;
  return plan;
}

}  // namespace

// The plan of the messages of `bytes`, each sent when `wanted` says so (it sees every
// message, in order); none when they are not whole messages.
Plan planOfFile(std::span<const std::uint8_t> bytes,
                const std::function<bool(const sysex::Message&)>& wanted) {
  SpanInput input(bytes);
  sysex::BlockReader reader(input);
  PlanBuilder builder;
  sysex::Message message;
  std::size_t start = 0;
  for (;;) {
    platform::Result<bool> next = reader.readNextMessage(message);
    if (!next.ok()) return unreadable(next.failure());
    if (!next.value()) break;
    const auto end = static_cast<std::size_t>(reader.position());
    const std::span<const std::uint8_t> inFile = bytes.subspan(start, end - start);
    start = end;
    builder.add(inFile, message, wanted(message));
  }
  return builder.finish(true);
}

}  // namespace instrument
