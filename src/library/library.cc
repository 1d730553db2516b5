#include "library/library.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "library/name_order.h"
#include "naming/sample_group.h"

namespace library {
namespace {

using platform::Result;

constexpr std::array<std::string_view, kCategoryCount> kCategoryNames = {
    "Ambience", "Bass",    "Brass",  "Choir",    "Cinematic",  "Drums",
    "Effects",  "Ethnic",  "Guitar", "Keyboard", "Percussion", "Tonal Perc",
    "Piano",    "Strings", "Synth",  "Vox",      "Winds"};

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A FAT or exFAT stick keeps the case of a name but does not tell NAME.ZIP from name.zip.
bool sameForTheStick(std::string_view first, std::string_view second) {
  return first.size() == second.size() &&
         std::equal(first.begin(), first.end(), second.begin(),
                    [](char a, char b) { return lowered(a) == lowered(b); });
}

bool endsForTheStick(std::string_view name, std::string_view ending) {
  return name.size() > ending.size() &&
         sameForTheStick(name.substr(name.size() - ending.size()), ending);
}

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A folder named like a group: f, u or p (of either case) and digits only.
bool namedLikeGroup(std::string_view folder) {
  if (folder.size() < 2) return false;
  const char letter = lowered(folder[0]);
  return (letter == 'f' || letter == 'u' || letter == 'p') && allDigits(folder.substr(1));
}

// The code of a group folder: f00 is Factory, u00 U1, p00 A1; none for any other name.
std::optional<std::uint8_t> groupOfFolder(std::string_view folder) {
  if (!namedLikeGroup(folder) || folder.size() != 3) return std::nullopt;
  unsigned number = static_cast<unsigned>((folder[1] - '0') * 10 + (folder[2] - '0'));
  const char letter = lowered(folder[0]);
  if (letter == 'f') return number == 0 ? std::optional<std::uint8_t>(0) : std::nullopt;
  return groupCode(letter == 'u' ? 'U' : 'A', number + 1);
}

// The category of a folder "01 Ambience" to "17 Winds", its name in any case; none for
// any other name.
std::optional<std::uint8_t> categoryOfFolder(std::string_view folder) {
  if (folder.size() < 4 || !allDigits(folder.substr(0, 2)) || folder[2] != ' ') {
    return std::nullopt;
  }
  unsigned number = static_cast<unsigned>((folder[0] - '0') * 10 + (folder[1] - '0'));
  if (number < 1 || number > kCategoryCount) return std::nullopt;
  auto category = static_cast<std::uint8_t>(number - 1);
  if (!sameForTheStick(folder.substr(3), kCategoryNames[category])) return std::nullopt;
  return category;
}

// Windows cannot store "|" in a name; the library writes "_" for it.
std::string instrumentName(std::string_view stored) {
  std::string name(stored);
  std::replace(name.begin(), name.end(), '_', '|');
  return name;
}

bool printableAscii(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string joined(std::string_view root, std::string_view path) {
  std::string text(root);
  if (!text.ends_with('/')) text += '/';
  return text + std::string(path);
}

// A path under the library's folder, cut at its slashes. A folder that holds nothing comes
// as its path and a slash.
struct PathParts {
  std::array<std::string_view, 4> parts;  // the first four names; the rest stay in the last
  std::size_t count = 0;
  bool folder = false;  // the path names an empty folder
  bool hidden = false;  // a name of it starts with "."
  bool deeper = false;  // more than four names
};

PathParts partsOf(std::string_view path) {
  PathParts parts;
  if (path.ends_with('/')) {
    parts.folder = true;
    path.remove_suffix(1);
  }
  while (parts.count < parts.parts.size()) {
    const std::size_t slash = parts.count + 1 < parts.parts.size() ? path.find('/') : path.npos;
    std::string_view name = path.substr(0, slash);
    parts.hidden = parts.hidden || name.starts_with('.');
    parts.parts[parts.count++] = name;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  // Deeper names only matter for being hidden.
  const std::string_view last = parts.parts[parts.count - 1];
  parts.deeper = last.find('/') != std::string_view::npos;
  parts.hidden = parts.hidden || last.find("/.") != std::string_view::npos;
  return parts;
}

struct Found {
  std::string name;
  std::string_view path;  // into the caller's paths
};

// What the paths of one library come to, before the categories are checked.
struct Reading {
  std::array<std::array<std::vector<Found>, kCategoryCount>, kLastGroupCode + 1> found;
  // A category's folder as found (the first in path order when its case differs).
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::string> folders;
  // Folders NAME inside a category: whether NAME.grp stands in it.
  std::map<std::string, bool, std::less<>> instrumentFolders;
  std::set<std::string, std::less<>> passedOver;
  bool anyGroup = false;
};

std::string_view prefixOf(std::string_view path, const PathParts& parts, std::size_t count) {
  std::size_t length = 0;
  for (std::size_t index = 0; index < count; ++index) length += parts.parts[index].size() + 1;
  return path.substr(0, length - 1);
}

// Takes one path of the library; fails on what no library may hold.
std::optional<platform::Failure> take(const std::string& root, std::string_view path,
                                      Reading& reading) {
  const PathParts parts = partsOf(path);
  if (parts.parts[0].starts_with('.')) return std::nullopt;
  const std::optional<std::uint8_t> group = groupOfFolder(parts.parts[0]);
  if (!group) {
    if (namedLikeGroup(parts.parts[0])) {
      return platform::fatal("ERROR: Not a sample group folder: " + joined(root, parts.parts[0]) +
                             " (the groups are f00, u00-u31 and p00-p31).");
    }
    reading.passedOver.emplace(parts.parts[0]);
    return std::nullopt;
  }
  if (parts.count > 1 || parts.folder) reading.anyGroup = true;
  if (parts.hidden || parts.count == 1) {
    if (!parts.hidden && !parts.folder) reading.passedOver.emplace(parts.parts[0]);
    return std::nullopt;
  }
  const std::optional<std::uint8_t> category = categoryOfFolder(parts.parts[1]);
  if (!category || (parts.count == 2 && !parts.folder)) {
    reading.passedOver.emplace(prefixOf(path, parts, 2));
    return std::nullopt;
  }
  if (parts.count == 2) return std::nullopt;  // an empty category
  std::string_view stored;
  if (parts.count == 3 && !parts.folder && endsForTheStick(parts.parts[2], ".zip")) {
    stored = parts.parts[2].substr(0, parts.parts[2].size() - 4);
  } else if (parts.count == 3) {
    reading.passedOver.emplace(prefixOf(path, parts, 3));
    return std::nullopt;
  } else {
    // An instrument's own folder: NAME/NAME.grp, beside which anything else is its own.
    const std::string_view folder = prefixOf(path, parts, 3);
    auto [entry, added] = reading.instrumentFolders.try_emplace(std::string(folder), false);
    const std::string_view name = parts.parts[2];
    const std::string_view file = parts.parts[3];
    if (parts.deeper || parts.folder || file.size() != name.size() + 4 ||
        !sameForTheStick(file.substr(0, name.size()), name) || !endsForTheStick(file, ".grp")) {
      return std::nullopt;
    }
    entry->second = true;
    stored = name;
  }
  if (!printableAscii(stored)) {
    return platform::fatal(
        "ERROR: An instrument name that is not printable ASCII: " + joined(root, path) + ".");
  }
  const std::string_view folder = prefixOf(path, parts, 2);
  const auto known = reading.folders.find({*group, *category});
  if (known == reading.folders.end()) {
    reading.folders.emplace(std::pair(*group, *category), folder);
  } else if (folder < known->second) {
    known->second = folder;
  }
  reading.found[*group][*category].push_back({instrumentName(stored), path});
  return std::nullopt;
}

// A category's names as the stick sees them, lowered, in one piece of memory.
struct LoweredNames {
  std::string text;
  std::vector<std::pair<std::string_view, const Found*>> names;
};

LoweredNames loweredNames(const std::vector<Found>& found) {
  LoweredNames lowered;
  std::size_t length = 0;
  for (const Found& instrument : found) length += instrument.name.size();
  lowered.text.resize(length);
  char* to = lowered.text.data();
  for (const Found& instrument : found) {
    to = std::transform(instrument.name.begin(), instrument.name.end(), to, library::lowered);
  }
  std::size_t start = 0;
  lowered.names.reserve(found.size());
  for (const Found& instrument : found) {
    lowered.names.emplace_back(std::string_view(lowered.text).substr(start, instrument.name.size()),
                               &instrument);
    start += instrument.name.size();
  }
  return lowered;
}

// A hash of a name as the stick sees it, lowered.
std::uint64_t stickHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(lowered(c))) * 1099511628211u;
  return hash;
}

// Whether two names of a category may be one for the stick. Most categories have none: their
// names' hashes, sorted, say so without sorting the names.
bool mayHaveNamesAlike(const std::vector<Found>& found) {
  std::vector<std::uint64_t> hashes;
  hashes.reserve(found.size());
  for (const Found& instrument : found) hashes.push_back(stickHash(instrument.name));
  std::sort(hashes.begin(), hashes.end());
  return std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end();
}

std::optional<platform::Failure> checkCategory(const std::string& root, const std::string& folder,
                                               std::vector<Found>& found) {
  if (mayHaveNamesAlike(found)) {
    // Two names that are one for the stick, in the order of their paths.
    LoweredNames lowered = loweredNames(found);
    std::sort(lowered.names.begin(), lowered.names.end(), [](const auto& a, const auto& b) {
      return a.first < b.first || (a.first == b.first && a.second->path < b.second->path);
    });
    for (std::size_t index = 1; index < lowered.names.size(); ++index) {
      if (lowered.names[index - 1].first != lowered.names[index].first) continue;
      const Found& first = *lowered.names[index - 1].second;
      const Found& second = *lowered.names[index].second;
      return platform::fatal("ERROR: Two instruments named " + second.name + " in " +
                             joined(root, folder) + ": " + joined(root, first.path) + " and " +
                             joined(root, second.path) + ".");
    }
  }
  if (found.size() > kMostInstruments) {
    return platform::fatal("ERROR: More than " + std::to_string(kMostInstruments) +
                           " instruments in " + joined(root, folder) + ".");
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return comesBefore(a.name, b.name); });
  return std::nullopt;
}

}  // namespace

std::string_view categoryName(std::uint8_t category) {
  return category < kCategoryCount ? kCategoryNames[category] : std::string_view();
}

std::string placeText(const Place& place) {
  return referenceText(place.group) + " " + categoryNumberText(place);
}

std::string categoryNumberText(const Place& place) {
  std::string category(categoryName(place.category));
  if (category.empty()) category = "category " + std::to_string(place.category);
  return category + " " + std::to_string(place.number);
}

std::span<const std::string> Library::instruments(std::uint8_t group, std::uint8_t category) const {
  if (group > kLastGroupCode || category >= kCategoryCount) return {};
  return categories_[group][category];
}

const std::string* Library::nameAt(const Place& place) const {
  std::span<const std::string> names = instruments(place.group, place.category);
  return place.number < names.size() ? &names[place.number] : nullptr;
}

std::size_t Library::size() const {
  std::size_t total = 0;
  for (const auto& group : categories_) {
    for (const auto& names : group) total += names.size();
  }
  return total;
}

Result<Library> readLibrary(std::string root, std::span<const std::string_view> paths) {
  Reading reading;
  for (std::string_view path : paths) {
    if (std::optional<platform::Failure> failure = take(root, path, reading)) return *failure;
  }
  if (!reading.anyGroup) {
    return platform::fatal(
        "ERROR: No sample group folders (f00, u00-u31, p00-p31) in library: " + root + ".");
  }
  for (const auto& [folder, hasGroupFile] : reading.instrumentFolders) {
    if (!hasGroupFile) reading.passedOver.insert(folder);
  }
  Library library;
  library.root = std::move(root);
  for (const auto& [key, folder] : reading.folders) {
    std::vector<Found>& found = reading.found[key.first][key.second];
    if (std::optional<platform::Failure> failure = checkCategory(library.root, folder, found)) {
      return *failure;
    }
    std::vector<std::string>& names = library.categories_[key.first][key.second];
    for (Found& instrument : found) names.push_back(std::move(instrument.name));
  }
  if (library.size() == 0) {
    return platform::fatal("ERROR: No instruments in library: " + library.root + ".");
  }
  library.passedOver.assign(reading.passedOver.begin(), reading.passedOver.end());
  return library;
}

std::string passedOverNote(std::string_view root, std::string_view path) {
  return "NOTE: Library " + std::string(root) + ": " + std::string(path) +
         " is not part of a library: passed over.\n";
}

Result<Library> readLibrary(std::string root, std::span<const std::string> paths) {
  return readLibrary(std::move(root), std::vector<std::string_view>(paths.begin(), paths.end()));
}

Result<Library> readChosenFolder(std::span<const std::string_view> paths) {
  const std::string_view root =
      paths.empty() ? std::string_view() : paths.front().substr(0, paths.front().find('/'));
  std::vector<std::string_view> inside;
  inside.reserve(paths.size());
  for (std::string_view path : paths) {
    if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
      inside.push_back(path.substr(root.size() + 1));
    }
  }
  return readLibrary(std::string(root), inside);
}

Result<Library> loadLibrary(const std::string& root, platform::FileSystem& files) {
  // A library goes three folders down: group, category, and an instrument's own folder.
  constexpr unsigned kLibraryDepth = 3;
  Result<platform::PathList> paths = files.listFiles(root, kLibraryDepth);
  if (!paths.ok()) {
    return platform::fatal("ERROR: Could not read library folder: " + paths.failure().message);
  }
  return readLibrary(root, paths.value().views());
}

}  // namespace library
