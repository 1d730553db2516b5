/*
 * Splits a backup into one answer per place and keeps the latest answer for each place until a
 * write there is recorded; after that the entry no longer changes. Reading back covers the places
 * that were both backed up and written, so bytes() joins the programs in the order places() lists
 * them.
 */
#include "instrument/originals.h"

namespace instrument {
namespace {

// The whole messages of a backup, F0 to F7 each, in order.
std::vector<std::vector<std::uint8_t>> messagesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::vector<std::uint8_t>> messages;
  std::size_t start = 0;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    // Bytes after the last F7 form no message and are left out.
    if (bytes[index] != 0xF7) continue;
    messages.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                          bytes.begin() + static_cast<std::ptrdiff_t>(index + 1));
    start = index + 1;
  }
  return messages;
}

}  // namespace

void Originals::backedUp(const BackupReady& ready, const std::vector<Place>& places) {
  const std::vector<std::vector<std::uint8_t>> answers = messagesOf(ready.bytes);
  if (answers.size() != places.size()) return;  // not a backup of these places
  for (std::size_t index = 0; index < places.size(); ++index) {
    const Place& place = places[index];
    if (written_.count(place) > 0) continue;  // it holds what this session wrote
    // True until a first place is kept, so later backups leave the time and name alone.
    if (order_.empty()) {
      since_ = ready.savedAt;
      const std::string prefix = "backup-";
      name_ = "originals-" +
              (ready.name.rfind(prefix, 0) == 0 ? ready.name.substr(prefix.size()) : ready.name);
    }
    // A later backup replaces the answer but keeps the place's position.
    if (held_.count(place) == 0) order_.push_back(place);
    held_[place] = answers[index];
  }
}

std::vector<Place> Originals::places() const {
  std::vector<Place> known;
  for (const Place& place : order_) {
    if (written_.count(place) > 0) known.push_back(place);
  }
  return known;
}

std::vector<std::uint8_t> Originals::bytes() const {
  std::vector<std::uint8_t> file;
  for (const Place& place : places()) {
    const std::vector<std::uint8_t>& program = held_.at(place);
    file.insert(file.end(), program.begin(), program.end());
  }
  return file;
}

}  // namespace instrument
