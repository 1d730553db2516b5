#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/library.h"

// Renumbering by name: a reference follows the instrument it plays in the library the
// programs were made with to where that instrument stands in the library installed now.

namespace library {

/// An instrument whose place differs between the two libraries.
struct Move {
  Place from;
  Place to;
  std::string_view name;  // the old library's
};

/// Where each place of the old library goes in the new one, worked out once for a run.
class Following {
 public:
  /// `was`: the library the programs were made with; `now`: the library installed now.
  /// Both must outlive this.
  Following(const Library& was, const Library& now);

  /// Where references to `from` go; none when they stay as they are, because the
  /// instrument stands at the same place, or because they cannot follow it (see leftNote).
  std::optional<Place> destination(const Place& from) const;
  /// True when references to `from` cannot follow their instrument (see leftNote).
  bool isLeft(const Place& from) const;
  /// Every instrument whose place changes, in group order, then by category and number.
  const std::vector<Move>& moves() const { return moves_; }
  /// The NOTE, with its line break, for `count` references to `from` that are left as
  /// they are because they cannot follow their instrument: `from` holds none in the old
  /// library, its instrument is not in the new one, or is there in more than one place
  /// with none in the same group and category or alone in the same group. Empty when
  /// references to `from` follow their instrument. The roots are the libraries' names as
  /// they are to be shown.
  std::string leftNote(const Place& from, std::uint64_t count, const std::string& wasShown,
                       const std::string& nowShown) const;

 private:
  enum class Fate : std::uint8_t { stays, moves, notHeld, notInNew, ambiguous };
  struct Entry {
    Fate fate = Fate::notHeld;
    Place to;
  };

  Entry entryOf(const Place& from) const;
  Entry resolve(const Place& from, std::string_view name) const;
  // The places of `name` in the new library, in group code order.
  std::span<const Place> placesNow(std::string_view name) const;
  // Fills firstKeyByHash_ from keysNow_.
  void indexHashes();

  const Library& was_;
  const Library& now_;
  // A name as the table of the new library orders it: by a hash of its bytes first, so that
  // looking one up compares numbers, and the bytes only where two hashes meet.
  struct NameKey {
    std::uint64_t hash = 0;
    std::string_view name;
    bool operator<(const NameKey& other) const {
      return hash != other.hash ? hash < other.hash : name < other.name;
    }
  };
  static NameKey keyOf(std::string_view name);

  // Every instrument of the new library by its name, in the order of their keys: one piece
  // of memory for a hundred thousand names. The places alone, in the same order, as
  // placesNow() hands them.
  std::vector<NameKey> keysNow_;
  std::vector<Place> placesNow_;
  // Each hash of keysNow_ by the index of its first key plus one (0: an empty slot), open
  // addressing in a power of two of slots: a look-up touches a slot and its keys, where a
  // binary search of the keys touched seventeen places apart.
  std::vector<std::uint32_t> firstKeyByHash_;
  std::vector<Entry> entries_;  // every place a library can hold, by placeIndex()
  std::vector<Move> moves_;
};

}  // namespace library
