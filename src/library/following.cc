#include "library/following.h"

#include <algorithm>

#include "naming/sample_group.h"

namespace library {
namespace {

// One slot for each group, category and number, so that a lookup is plain arithmetic without a
// search.
constexpr std::size_t kPlaceCount = (kLastGroupCode + 1) * kCategoryCount * kMostInstruments;

// The index of a place any library can hold; none for the others.
std::optional<std::size_t> placeIndex(const Place& place) {
  // The bounds keep the index inside the table, and keep a number too large for its category from
  // landing on a slot of the next one.
  if (place.group > kLastGroupCode || place.category >= kCategoryCount ||
      place.number >= kMostInstruments) {
    return std::nullopt;
  }
  // For group 8, category 13 and number 2, with 17 categories: (8 * 17 + 13) * kMostInstruments +
  // 2.
  return (place.group * kCategoryCount + place.category) * kMostInstruments + place.number;
}

// ": 3 references to it left as they are"
std::string leftText(std::uint64_t count) {
  if (count == 1) return ": 1 reference to it left as it is";
  return ": " + std::to_string(count) + " references to it left as they are";
}

// "U8 Strings 4", "U8 Strings 4 and U10 Bass 2", "A, B and C"
std::string placesText(std::span<const Place> places) {
  std::string text;
  for (std::size_t index = 0; index < places.size(); ++index) {
    if (index > 0) text += index + 1 == places.size() ? " and " : ", ";
    text += placeText(places[index]);
  }
  return text;
}

// The slot a hash is first looked for in, of a table of `mask` + 1 slots: the hash's high
// half folded into the low, which alone would hold only the last bytes' mixing.
std::size_t homeSlot(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>(hash ^ (hash >> 32)) & mask;
}

}  // namespace

Following::NameKey Following::keyOf(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return {hash, name};
}

Following::Following(const Library& was, const Library& now)
    : was_(was), now_(now), entries_(kPlaceCount) {
  struct Named {
    NameKey key;
    Place place;
  };
  std::vector<Named> byName;
  byName.reserve(now.size());
  for (unsigned group = 0; group <= kLastGroupCode; ++group) {
    for (unsigned category = 0; category < kCategoryCount; ++category) {
      std::span<const std::string> names =
          now.instruments(static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(category));
      for (std::size_t number = 0; number < names.size(); ++number) {
        byName.push_back({keyOf(names[number]), Place{static_cast<std::uint8_t>(group),
                                                      static_cast<std::uint8_t>(category),
                                                      static_cast<std::uint8_t>(number)}});
      }
    }
  }
  // Stable, so that one name's places stay in group code order. Names are compared only
  // when their hashes meet.
  std::stable_sort(byName.begin(), byName.end(),
                   [](const Named& a, const Named& b) { return a.key < b.key; });
  keysNow_.reserve(byName.size());
  placesNow_.reserve(byName.size());
  for (const Named& named : byName) {
    keysNow_.push_back(named.key);
    placesNow_.push_back(named.place);
  }
  indexHashes();
  for (std::uint8_t group : codesInGroupOrder()) {
    if (group > kLastGroupCode) continue;
    for (unsigned category = 0; category < kCategoryCount; ++category) {
      std::span<const std::string> names =
          was.instruments(group, static_cast<std::uint8_t>(category));
      for (std::size_t number = 0; number < names.size(); ++number) {
        Place from{group, static_cast<std::uint8_t>(category), static_cast<std::uint8_t>(number)};
        Entry entry = resolve(from, names[number]);
        entries_[*placeIndex(from)] = entry;
        if (entry.fate == Fate::moves) moves_.push_back({from, entry.to, names[number]});
      }
    }
  }
}

// At most half of the slots are taken, so that a look-up ends after a slot or two.
void Following::indexHashes() {
  std::size_t slots = 2;
  while (slots < 2 * keysNow_.size()) slots *= 2;
  firstKeyByHash_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  for (std::size_t index = 0; index < keysNow_.size(); ++index) {
    if (index > 0 && keysNow_[index - 1].hash == keysNow_[index].hash) continue;
    std::size_t slot = homeSlot(keysNow_[index].hash, mask);
    while (firstKeyByHash_[slot] != 0) slot = (slot + 1) & mask;
    firstKeyByHash_[slot] = static_cast<std::uint32_t>(index + 1);
  }
}

// One place in the new library wins: the only one; else the one in the same group and
// category; else the only one in the same group.
std::span<const Place> Following::placesNow(std::string_view name) const {
  const NameKey key = keyOf(name);
  const std::size_t mask = firstKeyByHash_.size() - 1;
  for (std::size_t slot = homeSlot(key.hash, mask); firstKeyByHash_[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::size_t first = firstKeyByHash_[slot] - 1;
    if (keysNow_[first].hash != key.hash) continue;
    // The keys of one hash, in the order of their names: those of this name together.
    const auto run = keysNow_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = std::find_if(run, keysNow_.end(),
                                  [&](const NameKey& other) { return other.hash != key.hash; });
    const auto [from, to] = std::equal_range(run, end, key);
    return std::span<const Place>(placesNow_)
        .subspan(static_cast<std::size_t>(from - keysNow_.begin()),
                 static_cast<std::size_t>(to - from));
  }
  return {};
}

Following::Entry Following::resolve(const Place& from, std::string_view name) const {
  const std::span<const Place> places = placesNow(name);
  if (places.empty()) return {Fate::notInNew, {}};
  std::optional<Place> winner;
  // A name found once wins wherever it stands, even in another group and category.
  if (places.size() == 1) winner = places.front();
  for (const Place& place : places) {
    // At most one place can match, since readLibrary() refuses two instruments of one name in a
    // category.
    if (!winner && place.group == from.group && place.category == from.category) winner = place;
  }
  if (!winner) {
    auto sameGroup = [&](const Place& place) { return place.group == from.group; };
    // Exactly one: with two in the same group nothing tells which is meant, and the result is
    // ambiguous.
    if (std::count_if(places.begin(), places.end(), sameGroup) == 1) {
      winner = *std::find_if(places.begin(), places.end(), sameGroup);
    }
  }
  if (!winner) return {Fate::ambiguous, {}};
  return {*winner == from ? Fate::stays : Fate::moves, *winner};
}

Following::Entry Following::entryOf(const Place& from) const {
  std::optional<std::size_t> index = placeIndex(from);
  // A place outside the table gets the default entry, so it is answered like an empty place of the
  // old library.
  return index ? entries_[*index] : Entry{};
}

std::optional<Place> Following::destination(const Place& from) const {
  Entry entry = entryOf(from);
  // No destination can mean that the instrument stays or that it cannot be followed; isLeft()
  // tells the two apart.
  if (entry.fate != Fate::moves) return std::nullopt;
  return entry.to;
}

bool Following::isLeft(const Place& from) const {
  Fate fate = entryOf(from).fate;
  return fate != Fate::stays && fate != Fate::moves;
}

std::string Following::leftNote(const Place& from, std::uint64_t count, const std::string& wasShown,
                                const std::string& nowShown) const {
  const std::string left = leftText(count);
  // Null when the old library holds nothing at `from`. Only notInNew and ambiguous use it, and
  // those fates are given only to places that hold an instrument.
  const std::string* name = was_.nameAt(from);
  switch (entryOf(from).fate) {
    case Fate::stays:
    case Fate::moves:
      return "";
    case Fate::notHeld:
      return "NOTE: Library " + wasShown + " holds no instrument at " + placeText(from) + left +
             ".\n";
    case Fate::notInNew: {
      std::string note = "NOTE: " + *name + " (" + placeText(from) + " in " + wasShown +
                         ") is not in library " + nowShown + left;
      // The references keep their numbers, so they play whatever the new library has at the same
      // place; nothing is added when that place is empty.
      if (const std::string* playsNow = now_.nameAt(from)) {
        note += (count == 1 ? ", which now plays " : ", which now play ") + *playsNow;
      }
      return note + ".\n";
    }
    case Fate::ambiguous:
      return "NOTE: " + *name + " (" + placeText(from) + " in " + wasShown + ") is in library " +
             nowShown + " at " + placesText(placesNow(*name)) + left + ".\n";
  }
  return "";
}

}  // namespace library
