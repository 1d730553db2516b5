#include "library/following.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using library::Place;

// A failed read is reported and replaced by an empty library, so the test goes on to its own
// checks instead of reading a value that is not there.
library::Library libraryOf(const std::string& root, const std::vector<std::string>& paths) {
  platform::Result<library::Library> read = library::readLibrary(root, paths);
  EXPECT_TRUE(read.ok()) << read.failure().message;
  return read.ok() ? read.value() : library::Library();
}

// Folders count from 0 and groups from 1: u07 is U8, u08 is U9 and u09 is U10. The codes jump from
// 8 to 41, so a code cannot be worked out from its neighbour.
constexpr std::uint8_t kU8 = 8;
constexpr std::uint8_t kU9 = 41;
constexpr std::uint8_t kU10 = 42;
// One less than the number of the folder: "14 Strings" is 13 and "02 Bass" is 1.
constexpr std::uint8_t kStrings = 13;
constexpr std::uint8_t kBass = 1;

// U9 merged into U8, where a new instrument now stands in front of the others; Tuba is gone;
// Pad is in two groups; Solo moved to another category.
class FollowingTest : public testing::Test {
 protected:
  // An instrument's number comes from the sorted names of its category, not from the order of
  // these paths.
  library::Library was_ =
      libraryOf("old", {"u07/14 Strings/Cello.zip", "u07/14 Strings/Viola.zip",
                        "u08/14 Strings/Arco.zip", "u08/14 Strings/Tuba.zip", "u08/02 Bass/Pad.zip",
                        "u08/02 Bass/Solo.zip", "u09/02 Bass/Pad.zip"});
  // U8 Strings sorts to Alto 0, Arco 1, Cello 2, Solo 3 and Viola 4. "Tuba Two" does not stand in
  // for Tuba, because only whole names match.
  library::Library now_ = libraryOf(
      "new", {"u07/14 Strings/Alto.zip", "u07/14 Strings/Arco.zip", "u07/14 Strings/Cello.zip",
              "u07/14 Strings/Viola.zip", "u07/02 Bass/Pad.zip", "u09/02 Bass/Pad.zip",
              "u07/02 Bass/Bow.zip", "u08/02 Bass/Tuba Two.zip", "u07/14 Strings/Solo.zip"});
  // Must stay declared after both libraries: members are built in order, and this one reads them
  // while it is built and keeps references to them.
  library::Following following_{was_, now_};
};

TEST_F(FollowingTest, EachReferenceGoesWhereItsInstrumentStandsNow) {
  struct Case {
    Place from;
    std::optional<Place> to;
    bool left;
  };
  // The last three places hold nothing in the old library: a number past the end of its category,
  // a group code out of range and a category out of range. None may read outside the table.
  const Case cases[] = {
      {{kU8, kStrings, 0}, Place{kU8, kStrings, 2}, false},  // Cello shifted by Alto and Arco
      {{kU8, kStrings, 1}, Place{kU8, kStrings, 4}, false},  // Viola
      {{kU9, kStrings, 0}, Place{kU8, kStrings, 1}, false},  // Arco merged into U8
      {{kU9, kStrings, 1}, std::nullopt, true},              // Tuba is gone
      {{kU9, kBass, 1}, Place{kU8, kStrings, 3}, false},     // Solo, alone in another place
      {{kU10, kBass, 0}, std::nullopt, false},               // Pad stays: same place in both
      {{kU9, kBass, 0}, std::nullopt, true},                 // Pad: U8 and U10, neither U9
      {{kU8, kStrings, 7}, std::nullopt, true},              // old holds nothing there
      {{70, kStrings, 0}, std::nullopt, true},               // nor for a code above 64
      {{kU8, 30, 0}, std::nullopt, true},
  };
  for (const Case& testCase : cases) {
    const std::string place = library::placeText(testCase.from);
    // Both are asked because no destination alone is not enough: Pad in U10 and Tuba each have
    // none, but only Tuba is left.
    EXPECT_EQ(following_.destination(testCase.from), testCase.to) << place;
    EXPECT_EQ(following_.isLeft(testCase.from), testCase.left) << place;
  }
}

// Old U10 Bass 0 is Pad; new holds Pad in several places.
TEST_F(FollowingTest, SameGroupAndCategoryWinsThenTheSameGroupAlone) {
  constexpr std::uint8_t kCinematic = 4;
  struct Case {
    std::vector<std::string> paths;
    std::optional<Place> to;
  };
  // In turn: the same group and category wins over two other places, and Aaa in front makes Pad
  // number 1; the only Pad in U10 wins although its category differs; two in U10 outside Bass
  // decide nothing; none in U10 decides nothing either.
  const Case cases[] = {
      {{"u08/02 Bass/Pad.zip", "u09/02 Bass/Aaa.zip", "u09/02 Bass/Pad.zip",
        "u09/14 Strings/Pad.zip"},
       Place{kU10, kBass, 1}},
      {{"u07/02 Bass/Pad.zip", "u09/05 Cinematic/Pad.zip"}, Place{kU10, kCinematic, 0}},
      {{"u07/02 Bass/Pad.zip", "u09/05 Cinematic/Pad.zip", "u09/14 Strings/Pad.zip"}, std::nullopt},
      {{"u07/02 Bass/Pad.zip", "u08/02 Bass/Pad.zip"}, std::nullopt},
  };
  for (const Case& testCase : cases) {
    library::Library several = libraryOf("new", testCase.paths);
    library::Following toSeveral(was_, several);
    EXPECT_EQ(toSeveral.destination({kU10, kBass, 0}), testCase.to) << testCase.paths.back();
    // Holds because no case here keeps Pad at U10 Bass 0, where it would have no destination and
    // yet not be left.
    EXPECT_EQ(toSeveral.isLeft({kU10, kBass, 0}), !testCase.to) << testCase.paths.back();
  }
}

TEST_F(FollowingTest, ListsTheMovesInGroupOrder) {
  std::vector<std::string> lines;
  for (const library::Move& move : following_.moves()) {
    lines.push_back(library::placeText(move.from) + " to " + library::placeText(move.to) + ": " +
                    std::string(move.name));
  }
  // Only real moves are listed: Pad in U10 stays, and Tuba and the Pad of U9 cannot follow. Within
  // U9, Bass comes before Strings by category, although Arco sorts before Solo.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "U8 Strings 0 to U8 Strings 2: Cello",
                       "U8 Strings 1 to U8 Strings 4: Viola",
                       "U9 Bass 1 to U8 Strings 3: Solo",
                       "U9 Strings 0 to U8 Strings 1: Arco",
                   }));
}

TEST_F(FollowingTest, NotesSayWhyReferencesStay) {
  EXPECT_EQ(following_.leftNote({kU9, kStrings, 1}, 3, "old", "new"),
            "NOTE: Tuba (U9 Strings 1 in old) is not in library new: 3 references to it left "
            "as they are.\n");
  // Viola follows its instrument, so there is nothing to say.
  EXPECT_EQ(following_.leftNote({kU8, kStrings, 1}, 1, "old", "new"), "");
  // The places are listed in group code order, U8 before U10. This note does not say what plays at
  // U9 Bass 0 now, though Tuba Two stands there.
  EXPECT_EQ(following_.leftNote({kU9, kBass, 0}, 1, "old", "new"),
            "NOTE: Pad (U9 Bass 0 in old) is in library new at U8 Bass 1 and U10 Bass 0: 1 "
            "reference to it left as it is.\n");
  EXPECT_EQ(following_.leftNote({kU8, kStrings, 7}, 2, "old", "new"),
            "NOTE: Library old holds no instrument at U8 Strings 7: 2 references to it left as "
            "they are.\n");
  // Where new holds another instrument at the place, the note says what plays there now.
  library::Library replaced = libraryOf("new", {"u08/14 Strings/Zither.zip"});
  // Zither, alone in U9 Strings, takes number 0, which was Arco's. `replaced` is a named variable
  // because Following keeps a reference to it.
  library::Following toReplaced(was_, replaced);
  EXPECT_EQ(toReplaced.leftNote({kU9, kStrings, 0}, 2, "old", "new"),
            "NOTE: Arco (U9 Strings 0 in old) is not in library new: 2 references to it left "
            "as they are, which now play Zither.\n");
}

// One name in more places than a sort keeps in order by chance: the note names them in
// group order all the same.
TEST(Following, ANameInManyPlacesIsNamedInGroupOrder) {
  std::vector<std::string> paths;
  std::string places;
  for (int group = 0; group < 30; ++group) {
    const std::string folder = (group < 10 ? "u0" : "u") + std::to_string(group);
    paths.push_back(folder + "/02 Bass/Pad.zip");
    paths.push_back(folder + "/02 Bass/Bow " + std::to_string(group) + ".zip");
    if (group > 0) places += group == 29 ? " and " : ", ";
    places += "U" + std::to_string(group + 1) + " Bass 1";
  }
  const library::Library was = libraryOf("old", {"u31/02 Bass/Pad.zip"});
  const library::Library now = libraryOf("new", paths);
  const library::Following following(was, now);
  EXPECT_EQ(following.leftNote({64, kBass, 0}, 1, "old", "new"),
            "NOTE: Pad (U32 Bass 0 in old) is in library new at " + places +
                ": 1 reference to it left as it is.\n");
}

}  // namespace
