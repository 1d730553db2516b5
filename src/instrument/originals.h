#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "instrument/engine.h"
#include "instrument/place.h"

// What each place held before a session first wrote to it: the answer of the first whole
// backup that held the place, kept through every send, stop and restore after it. Later
// backups add only the places no backup held before; a place written without a backup
// (a paced send) before any backup held it is not known, and later backups do not make
// it so, for they hold what that send wrote.

namespace instrument {

class Originals {
 public:
  /// A send's backup is whole: `places` in its order, each with its answer in `ready`.
  void backedUp(const BackupReady& ready, const std::vector<Place>& places);
  /// A send without a backup starts, and may write `places`.
  void writtenUnseen(const std::vector<Place>& places);

  bool empty() const { return held_.empty(); }
  std::size_t size() const { return held_.size(); }
  /// The places known, in the order backups first held them.
  const std::vector<Place>& places() const { return order_; }
  /// Their programs, as one file in that order.
  std::vector<std::uint8_t> bytes() const;
  /// The local time ("HH:MM:SS") of the first backup, when the session first sent.
  const std::string& since() const { return since_; }
  /// "originals-YYYY-MM-DD-HHMMSS.syx", for that backup's time.
  const std::string& name() const { return name_; }

 private:
  std::map<Place, std::vector<std::uint8_t>> held_;
  std::vector<Place> order_;
  std::set<Place> unseen_;  // written before any backup held them
  std::string since_;
  std::string name_;
};

}  // namespace instrument
