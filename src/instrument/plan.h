#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "instrument/place.h"
#include "sysex/block.h"

// What a send hands to the instrument: messages of a file, each program to its place.

namespace instrument {

/// One message of a plan, whole from 0xF0 to 0xF7, and the place of `Plan::places` that it
/// overwrites (none for another message of the instrument, which no request reads back).
struct PlannedMessage {
  std::vector<std::uint8_t> bytes;
  std::optional<std::size_t> place;
};

/// The messages of a send in the order they go out; each place once.
struct Plan {
  std::vector<PlannedMessage> messages;
  std::vector<Place> places;  // in the order their messages go out
  /// Why nothing can be sent, in plain words; "" when the plan can go.
  std::string problem;
  /// Lines on what the plan leaves out of the file: places the file holds more than once.
  std::string notes;
};

/// Makes a plan from the messages of a file, given one at a time in file order. A place
/// that the file holds more than once is sent once, with its last message: what the
/// instrument would keep. A message MIDI cannot carry, or a program of a bank the
/// instrument does not have, stops the whole plan before anything is sent.
class PlanBuilder {
 public:
  /// Takes the file's next message, `bytes` as it stands in the file and `message` as it
  /// reads. A program or edit buffer goes out with the end bytes 0x00 0xF7, whatever the
  /// file holds in their place (`bytes` may lack them). `wanted` is false for one the send leaves
  /// out, which still counts for the numbering and as a place's last message.
  void add(std::span<const std::uint8_t> bytes, const sysex::Message& message, bool wanted);
  /// The plan; `whole` false when the file did not read as whole messages.
  Plan finish(bool whole);

 private:
  struct Taken {
    std::size_t index = 0;  // among all the file's messages
    std::vector<std::uint8_t> bytes;
    std::optional<Place> place;
  };

  std::size_t count_ = 0;
  std::vector<Taken> taken_;
  std::map<Place, std::size_t> lastOf_;  // the index of each place's last message
  std::map<Place, std::size_t> timesOf_;
  std::optional<std::size_t> problemAt_;  // the first message that cannot go
  std::string problem_;                   // what follows "Message K of N" in its text
};

/// The plan of the messages of `bytes`, a file's content, each sent when `wanted` says so
/// (it sees every message, in order). A file that does not read as whole messages has the
/// reader's words for its problem ("Program Data block cut short after 4365 of 4690
/// bytes.").
Plan planOfFile(std::span<const std::uint8_t> bytes,
                const std::function<bool(const sysex::Message&)>& wanted);

}  // namespace instrument
