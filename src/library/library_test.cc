/*
 * Feeds lists of paths to the library reader and compares the names, the passed-over paths or the
 * whole failure message that come back. Most lists are plain strings given straight to
 * readLibrary(), so no disk is touched; one test goes through loadLibrary() with an in-memory file
 * system to cover the listing step before it. The last test needs no library at all and checks
 * only how a place is written as text. Each test builds its own data, so they can run in any
 * order.
 */
#include "library/library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_files.h"

namespace {

using Names = std::vector<std::string>;

// Copies the span into a vector, because a span has no == of its own to compare with an expected
// list. A group or category out of range gives an empty list, not a failure.
Names namesOf(const library::Library& library, std::uint8_t group, std::uint8_t category) {
  std::span<const std::string> names = library.instruments(group, category);
  return Names(names.begin(), names.end());
}

TEST(Library, ReadsBothLayoutsInTheInstrumentsOrder) {
  // The order here is deliberately not the expected one: "10. Cello" comes before "2. Harp". The
  // px folder is passed over, not refused, because a group-like name needs digits after its first
  // letter; u32 would fail the whole read.
  const Names paths = {
      "u08/14 Strings/10. Cello.zip",
      "u08/14 Strings/2. Harp.zip",
      "u08/14 Strings/Viola/Viola.grp",     // a copy of the instrument's drive
      "u08/14 Strings/Viola/notes.txt",     // beside the .grp: not an instrument
      "u08/14 Strings/Arco_Sul Tasto.zip",  // "_" stands for "|"
      "u08/14 Strings/.DS_Store",           // hidden files are not instruments
      "u08/14 Strings/._Cello.zip",
      "u08/14 Strings/Cello.wav",           // not an archive
      "f00/02 Bass/Finger Bass.zip",        // Factory
      "u00/01 Ambience/Air.zip",            // U1
      "u31/17 Winds/Flute.zip",             // U32
      "p00/05 Cinematic/Hit.zip",           // A1
      "p31/05 Cinematic/Boom.zip",          // A32
      "u08/14 Strings Extra/Not Here.zip",  // a category folder of another name
      "u08/18 Other/Not Here.zip",
      "u08/GroupInfo.txt",
      "u05/",          // an empty group folder: part of a library, no note
      "u04/02 Bass/",  // an empty category folder too
      "README.txt",
      "px/u08/14 Strings/Deeper.zip",  // not a group folder
  };
  platform::Result<library::Library> read = library::readLibrary("px", paths);
  ASSERT_TRUE(read.ok()) << read.failure().message;
  const library::Library& px = read.value();
  EXPECT_EQ(px.root, "px");
  // Numbers inside names count as numbers, so 2 precedes 10, where a plain character sort would
  // put "10. Cello" first. Programs refer to instruments by this position.
  EXPECT_EQ(namesOf(px, 41, 13), (Names{"2. Harp", "10. Cello", "Arco|Sul Tasto", "Viola"}));
  EXPECT_EQ(namesOf(px, 0, 1), Names{"Finger Bass"});
  // Group codes do not follow the folder numbers throughout: u00 is 1, p00 to p31 are 9 to 40, and
  // u08 is 41.
  EXPECT_EQ(namesOf(px, 1, 0), Names{"Air"});
  EXPECT_EQ(namesOf(px, 64, 16), Names{"Flute"});
  EXPECT_EQ(namesOf(px, 9, 4), Names{"Hit"});
  EXPECT_EQ(namesOf(px, 40, 4), Names{"Boom"});
  // Four in U9 Strings and one in each of the five other categories.
  EXPECT_EQ(px.size(), 9u);
  // Stops the test on null, since the next line dereferences the pointer.
  ASSERT_NE(px.nameAt({41, 13, 1}), nullptr);
  EXPECT_EQ(*px.nameAt({41, 13, 1}), "10. Cello");
  EXPECT_EQ(px.nameAt({41, 13, 4}), nullptr);  // past the last
  EXPECT_EQ(px.nameAt({41, 20, 0}), nullptr);  // no such category
  EXPECT_EQ(px.nameAt({70, 13, 0}), nullptr);  // no such group
  // Named once a folder, in the order of their paths; hidden files and what stands beside
  // an instrument's .grp are not.
  EXPECT_EQ(px.passedOver,
            (Names{"README.txt", "px", "u08/14 Strings Extra", "u08/14 Strings/Cello.wav",
                   "u08/18 Other", "u08/GroupInfo.txt"}));
}

TEST(Library, RefusesWhatNoLibraryHoldsNamingThePath) {
  struct Case {
    Names paths;
    const char* message;
  };
  // Numbers 0 to 100 make 101 names, one above the limit.
  Names full;
  for (int number = 0; number <= 100; ++number) {
    full.push_back("u00/13 Piano/Piano " + std::to_string(number) + ".zip");
  }
  // The clashing pairs are reported in path order, whatever order they were given in. For Sub,
  // "U00" sorts before "u00", so SUB.ZIP is named first and its folder spelling is used, while the
  // instrument's name comes from the second path. Pad_1 and Pad|1 clash only after "_" has become
  // "|". The list with u01/03 Bells does have group folders, so it gets past that check and fails
  // for holding no instruments.
  const Case cases[] = {
      {{"u32/01 Ambience/Air.zip"},
       "ERROR: Not a sample group folder: px/u32 (the groups are f00, u00-u31 and p00-p31)."},
      {{"f01/x.zip"},
       "ERROR: Not a sample group folder: px/f01 (the groups are f00, u00-u31 and p00-p31)."},
      {{"p40/02 Bass/b.zip"},
       "ERROR: Not a sample group folder: px/p40 (the groups are f00, u00-u31 and p00-p31)."},
      {{"u7/02 Bass/b.zip"},
       "ERROR: Not a sample group folder: px/u7 (the groups are f00, u00-u31 and p00-p31)."},
      {{"u00/02 Bass/Cello.zip", "u00/02 Bass/Cello/Cello.grp"},
       "ERROR: Two instruments named Cello in px/u00/02 Bass: px/u00/02 Bass/Cello.zip and "
       "px/u00/02 Bass/Cello/Cello.grp."},
      {{"u00/02 Bass/Pad_1.zip", "u00/02 Bass/Pad|1.zip"},
       "ERROR: Two instruments named Pad|1 in px/u00/02 Bass: px/u00/02 Bass/Pad_1.zip and "
       "px/u00/02 Bass/Pad|1.zip."},
      {{"u00/02 Bass/Caf\xC3\xA9.zip"},
       "ERROR: An instrument name that is not printable ASCII: px/u00/02 Bass/Caf\xC3\xA9.zip."},
      {{"u00/02 Bass/Tab\tName.zip"},
       "ERROR: An instrument name that is not printable ASCII: px/u00/02 Bass/Tab\tName.zip."},
      {full, "ERROR: More than 100 instruments in px/u00/13 Piano."},
      {{"README.txt", "px/u00/01 Ambience/Air.zip"},
       "ERROR: No sample group folders (f00, u00-u31, p00-p31) in library: px."},
      {{}, "ERROR: No sample group folders (f00, u00-u31, p00-p31) in library: px."},
      {{"u00/02 Bass/", "u01/Read me.txt", "u01/03 Bells/Bell.zip"},
       "ERROR: No instruments in library: px."},
      {{"U32/01 Ambience/Air.zip"},
       "ERROR: Not a sample group folder: px/U32 (the groups are f00, u00-u31 and p00-p31)."},
      {{"u00/02 Bass/Sub.zip", "U00/02 BASS/SUB.ZIP"},
       "ERROR: Two instruments named Sub in px/U00/02 BASS: px/U00/02 BASS/SUB.ZIP and "
       "px/u00/02 Bass/Sub.zip."},
  };
  for (const Case& testCase : cases) {
    platform::Result<library::Library> read = library::readLibrary("px", testCase.paths);
    // Must stop here on an unexpected success, as there would be no failure to read below.
    ASSERT_FALSE(read.ok()) << testCase.message;
    EXPECT_EQ(read.failure().message, testCase.message);
  }
  // The table holds its own copy of the list, so shortening this one does not alter the case
  // above.
  full.pop_back();  // 100 is as many as a category holds
  EXPECT_TRUE(library::readLibrary("px", full).ok());
}

TEST(Library, LoadsAFolderOfTheFileSystemThreeFoldersDown) {
  platform::MemoryFileSystem files;
  files.add("lib/u00/02 Bass/Sub.zip", {});
  files.add("lib/u00/02 Bass/Deep/Deep.grp", {});
  // Would not count even if it were listed: an instrument folder needs NAME.grp directly inside
  // it.
  files.add("lib/u00/02 Bass/Deep/Deeper/Deeper.grp", {});  // four folders down
  // Starts with the same letters as "lib", so it shows that the root is matched as a whole folder
  // name.
  files.add("library/u00/02 Bass/Other.zip", {});           // another folder
  platform::Result<library::Library> loaded = library::loadLibrary("lib", files);
  ASSERT_TRUE(loaded.ok()) << loaded.failure().message;
  EXPECT_EQ(namesOf(loaded.value(), 1, 1), (Names{"Deep", "Sub"}));

  platform::Result<library::Library> missing = library::loadLibrary("nowhere", files);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().message,
            "ERROR: Could not read library folder: open nowhere: No such file or directory");
}

TEST(Library, PlacesReadAsTheListingShowsThem) {
  EXPECT_EQ(library::placeText({41, 13, 3}), "U9 Strings 3");
  EXPECT_EQ(library::placeText({0, 0, 0}), "Factory Ambience 0");
  EXPECT_EQ(library::placeText({9, 16, 99}), "A1 Winds 99");
  // 16 is the last category with a name and 17 the first without. The instrument number is printed
  // unchecked, even above 99.
  EXPECT_EQ(library::placeText({8, 17, 120}), "U8 category 17 120");
  EXPECT_EQ(library::placeText({70, 255, 255}), "code 70 category 255 255");
}

}  // namespace
