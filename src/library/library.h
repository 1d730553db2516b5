#pragma once

// The owner's instrument library: its group, category and instrument folders read from
// the files' paths into a name for each place, the instrument's order of names, and where
// each instrument goes when programs follow their instruments by name to another library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/file.h"

// The owner's library of instruments as the instrument imports it from a USB stick: a
// folder of group folders (f00 for Factory, u00-u31 for U1-U32, p00-p31 for A1-A32), each
// of category folders ("01 Ambience" to "17 Winds"), each of one archive per instrument,
// NAME.zip, or, in a copy of the instrument's own drive, a folder NAME holding NAME.grp.
// A "_" in a name stands for the "|" that the instrument shows as a line break. Only the
// names matter here: an instrument's number is its place among its category's names.

namespace library {

inline constexpr std::size_t kCategoryCount = 17;
inline constexpr std::size_t kMostInstruments = 100;  // numbers 0-99 in a category
inline constexpr std::uint8_t kLastGroupCode = 64;    // U32

/// The name of category byte `category` ("Ambience" for 0, "Winds" for 16); empty above 16.
std::string_view categoryName(std::uint8_t category);

/// One sample reference of a layer: the group, the category and the instrument's number
/// inside it, as the three bytes of the program hold them.
struct Place {
  std::uint8_t group = 0;
  std::uint8_t category = 0;
  std::uint8_t number = 0;
  bool operator==(const Place&) const = default;
};

/// "U8 Strings 3"; a category above 16 by its value, "U8 category 20 3", and a group code
/// above 64 as "code 70".
std::string placeText(const Place& place);
/// The place without its group: "Strings 3", "category 20 3".
std::string categoryNumberText(const Place& place);

/// The instruments of every group and category, in the instrument's order.
class Library {
 public:
  /// The library's folder as the owner named it.
  std::string root;

  /// The names of a category's instruments, number 0 first; empty for a group or category
  /// that no library can hold.
  std::span<const std::string> instruments(std::uint8_t group, std::uint8_t category) const;
  /// The name of the instrument at `place`; none when the library holds nothing there.
  const std::string* nameAt(const Place& place) const;
  /// How many instruments the library holds in all.
  std::size_t size() const;

  /// What the folder holds that is not part of a library, passed over: folders and files
  /// under `root`, a folder once for all it holds, in the order of their paths. Names that
  /// start with "." (hidden files) are not among them.
  std::vector<std::string> passedOver;

 private:
  friend platform::Result<Library> readLibrary(std::string root,
                                               std::span<const std::string_view> paths);

  std::array<std::array<std::vector<std::string>, kCategoryCount>, kLastGroupCode + 1> categories_;
};

/// Reads a library from the paths of the files under its folder `root` (relative to it,
/// "/" between folders, in any order; an empty folder as its path and a "/"); the archives'
/// contents are never needed. Names are matched as a FAT or exFAT stick matches them,
/// without regard to case: group folders, the endings .zip and .grp, the names of category
/// folders. Files and folders that are not part of a library are passed over, and listed in
/// `passedOver`. Fails, naming the path, on a folder named like a group that is none (u32,
/// f01), on a name that is not printable ASCII, on two instruments of one name for the
/// stick in a category and on more than 100 in one, when no group folder is found at all,
/// and when the group folders hold no instrument.
platform::Result<Library> readLibrary(std::string root, std::span<const std::string_view> paths);
/// The same, of paths each in a string of its own.
platform::Result<Library> readLibrary(std::string root, std::span<const std::string> paths);

/// The NOTE line that names a path that the library `root` passed over:
/// "NOTE: Library px: u00/03 Bells is not part of a library: passed over.".
std::string passedOverNote(std::string_view root, std::string_view path);

/// Reads a library from the paths of a chosen folder's files as a browser gives them, the
/// folder's own name first ("px/u07/14 Strings/Cello.zip"): that name is its root.
platform::Result<Library> readChosenFolder(std::span<const std::string_view> paths);

/// Reads the library in the folder `root` of `files`; fails as readLibrary() does, or with
/// "ERROR: Could not read library folder: " and the file error.
platform::Result<Library> loadLibrary(const std::string& root, platform::FileSystem& files);

}  // namespace library
