#include "library/library.h"

#include <algorithm>
#include <map>
#include <optional>

#include "library/name_order.h"
#include "naming/sample_group.h"

namespace library {
namespace {

using platform::Result;

constexpr std::array<std::string_view, kCategoryCount> kCategoryNames = {
    "Ambience", "Bass",    "Brass",  "Choir",    "Cinematic",  "Drums",
    "Effects",  "Ethnic",  "Guitar", "Keyboard", "Percussion", "Tonal Perc",
    "Piano",    "Strings", "Synth",  "Vox",      "Winds"};

std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A folder named like a group: f, u or p and digits only.
bool namedLikeGroup(std::string_view folder) {
  return folder.size() >= 2 && (folder[0] == 'f' || folder[0] == 'u' || folder[0] == 'p') &&
         allDigits(folder.substr(1));
}

// The code of a group folder: f00 is Factory, u00 U1, p00 A1; none for any other name.
std::optional<std::uint8_t> groupOfFolder(std::string_view folder) {
  if (!namedLikeGroup(folder) || folder.size() != 3) return std::nullopt;
  unsigned number = static_cast<unsigned>((folder[1] - '0') * 10 + (folder[2] - '0'));
  if (folder[0] == 'f') return number == 0 ? std::optional<std::uint8_t>(0) : std::nullopt;
  return groupCode(folder[0] == 'u' ? 'U' : 'A', number + 1);
}

// The category of a folder "01 Ambience" to "17 Winds"; none for any other name.
std::optional<std::uint8_t> categoryOfFolder(std::string_view folder) {
  if (folder.size() < 4 || !allDigits(folder.substr(0, 2)) || folder[2] != ' ') {
    return std::nullopt;
  }
  unsigned number = static_cast<unsigned>((folder[0] - '0') * 10 + (folder[1] - '0'));
  if (number < 1 || number > kCategoryCount) return std::nullopt;
  auto category = static_cast<std::uint8_t>(number - 1);
  if (folder.substr(3) != kCategoryNames[category]) return std::nullopt;
  return category;
}

// The instrument a path inside a category folder names: NAME.zip, or NAME/NAME.grp as
// on the instrument's own drive; none for anything else.
std::optional<std::string_view> instrumentOf(std::span<const std::string_view> inside) {
  if (inside.empty() || inside[0].empty() || inside[0].front() == '.') return std::nullopt;
  if (inside.size() == 1 && inside[0].ends_with(".zip")) {
    return inside[0].substr(0, inside[0].size() - 4);
  }
  if (inside.size() == 2 && inside[1].size() == inside[0].size() + 4 &&
      inside[1].starts_with(inside[0]) && inside[1].ends_with(".grp")) {
    return inside[0];
  }
  return std::nullopt;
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

struct Found {
  std::string name;
  std::string path;
};

// Where each instrument was found, by group and category.
using Findings = std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<Found>>;

std::optional<platform::Failure> checkCategory(const std::string& root, const std::string& folder,
                                               std::vector<Found>& found) {
  // Stable: two instruments of one name are named in the order of their paths.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return comesBefore(a.name, b.name); });
  for (std::size_t index = 1; index < found.size(); ++index) {
    if (found[index].name != found[index - 1].name) continue;
    return platform::fatal("ERROR: Two instruments named " + found[index].name + " in " +
                           joined(root, folder) + ": " + joined(root, found[index - 1].path) +
                           " and " + joined(root, found[index].path) + ".");
  }
  if (found.size() > kMostInstruments) {
    return platform::fatal("ERROR: More than " + std::to_string(kMostInstruments) +
                           " instruments in " + joined(root, folder) + ".");
  }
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

Result<Library> readLibrary(std::string root, std::span<const std::string> paths) {
  std::vector<std::string> sorted(paths.begin(), paths.end());
  std::sort(sorted.begin(), sorted.end());
  Findings findings;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::string> folders;
  bool anyGroup = false;
  for (const std::string& path : sorted) {
    std::vector<std::string_view> parts = splitPath(path);
    if (parts.size() < 2) continue;  // a file beside the group folders
    std::optional<std::uint8_t> group = groupOfFolder(parts[0]);
    if (!group) {
      if (!namedLikeGroup(parts[0])) continue;
      return platform::fatal("ERROR: Not a sample group folder: " + joined(root, parts[0]) +
                             " (the groups are f00, u00-u31 and p00-p31).");
    }
    anyGroup = true;
    std::optional<std::uint8_t> category =
        parts.size() >= 3 ? categoryOfFolder(parts[1]) : std::nullopt;
    if (!category) continue;
    std::optional<std::string_view> stored =
        instrumentOf(std::span<const std::string_view>(parts).subspan(2));
    if (!stored) continue;
    if (!printableAscii(*stored)) {
      return platform::fatal(
          "ERROR: An instrument name that is not printable ASCII: " + joined(root, path) + ".");
    }
    folders[{*group, *category}] = std::string(parts[0]) + "/" + std::string(parts[1]);
    findings[{*group, *category}].push_back({instrumentName(*stored), path});
  }
  if (!anyGroup) {
    return platform::fatal(
        "ERROR: No sample group folders (f00, u00-u31, p00-p31) in library: " + root + ".");
  }
  Library library;
  library.root = std::move(root);
  for (auto& [key, found] : findings) {
    if (std::optional<platform::Failure> failure =
            checkCategory(library.root, folders[key], found)) {
      return *failure;
    }
    std::vector<std::string>& names = library.categories_[key.first][key.second];
    for (Found& instrument : found) names.push_back(std::move(instrument.name));
  }
  return library;
}

Result<Library> readChosenFolder(std::span<const std::string> paths) {
  const std::string root = paths.empty() ? "" : paths.front().substr(0, paths.front().find('/'));
  std::vector<std::string> inside;
  for (const std::string& path : paths) {
    if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
      inside.push_back(path.substr(root.size() + 1));
    }
  }
  return readLibrary(root, inside);
}

Result<Library> loadLibrary(const std::string& root, platform::FileSystem& files) {
  // A library goes three folders down: group, category, and an instrument's own folder.
  constexpr unsigned kLibraryDepth = 3;
  Result<std::vector<std::string>> paths = files.listFiles(root, kLibraryDepth);
  if (!paths.ok()) {
    return platform::fatal("ERROR: Could not read library folder: " + paths.failure().message);
  }
  return readLibrary(root, paths.value());
}

}  // namespace library
