#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "instrument/engine.h"
#include "instrument/place.h"

// What each place held before a session first wrote to it: the answer of the last whole
// backup that held the place before its first write, kept through every send, stop and
// restore after it. A place a stopped send never reached is backed up anew by the next
// send (the owner may have stored another program there meanwhile), a paced one's too; a
// place written without a backup (a paced send) before any backup held it is not known,
// and later backups do not make it so, for they hold what that send wrote.

namespace instrument {

class Originals {
 public:
  /// A send's backup is whole: `places` in its order, each with its answer in `ready`.
  void backedUp(const BackupReady& ready, const std::vector<Place>& places);
  /// A message was handed over to `place`.
  void written(const Place& place) { written_.insert(place); }

  bool empty() const { return places().empty(); }
  /// The places written whose program before is known, in the order backups first held them.
  std::vector<Place> places() const;
  /// Their programs, as one file in that order.
  std::vector<std::uint8_t> bytes() const;
  /// The local time ("HH:MM:SS") of the first backup, when the session first sent.
  const std::string& since() const { return since_; }
  /// "originals-YYYY-MM-DD-HHMMSS.syx", for that backup's time.
  const std::string& name() const { return name_; }

 private:
  std::map<Place, std::vector<std::uint8_t>> held_;
  std::vector<Place> order_;
  std::set<Place> written_;
  std::string since_;
  std::string name_;
};

}  // namespace instrument
