#include "naming/group_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The values of -map given in turn, and what the last one says: its reason, or none and
// the pairs of all of them.
struct MapCase {
  std::vector<const char*> values;
  const char* reason;  // nullptr: every value taken
  const char* shown;   // the pairs as String() shows them
};

// clang-format off
const MapCase kMapCases[] = {
    {{"U5=U3"}, nullptr, "U5=U3"},
    {{"U5=U3,U6=U4"}, nullptr, "U5=U3,U6=U4"},
    {{"u8=12,a29=f,F=U1"}, nullptr, "U8=U12,A29=Factory,Factory=U1"},  // as -f and -t read them
    {{"U1=U2,U2=U1"}, nullptr, "U1=U2,U2=U1"},                          // a swap
    {{"U1=U2", "U2=U3", "U3=U1"}, nullptr, "U1=U2,U2=U3,U3=U1"},        // given three times
    {{"U5=U3,U6=U3"}, nullptr, "U5=U3,U6=U3"},                          // a merge of two
    {{"U5"}, "each pair is FROM=TO, e.g., U5=U3", ""},
    {{"U5=U3=U2"}, "each pair is FROM=TO, e.g., U5=U3", ""},
    {{""}, "each pair is FROM=TO, e.g., U5=U3", ""},
    {{"U5=U3,"}, "each pair is FROM=TO, e.g., U5=U3", ""},
    {{",U5=U3"}, "each pair is FROM=TO, e.g., U5=U3", ""},
    {{"U5=U3,U6"}, "each pair is FROM=TO, e.g., U5=U3", ""},           // the second pair
    {{"U33=U3"}, "should be 1-32, e.g., U29", ""},
    {{"U3=A0"}, "should be 1-32, e.g., U29", ""},
    {{"=U3"}, "should be 1-32, e.g., U29", ""},
    {{"U5="}, "should be 1-32, e.g., U29", ""},
    {{"U33=U33"}, "should be 1-32, e.g., U29", ""},                     // before "itself"
    {{"U5=U3,u5=U4"}, "U5 is mapped twice", ""},
    {{"U5=U3", "5=U4"}, "U5 is mapped twice", "U5=U3"},                  // in an earlier -map
    {{"U5=U3,U5=U5"}, "U5 is mapped twice", ""},                         // before "itself"
    {{"u5=5"}, "U5=U5 maps a group to itself", ""},
    {{"F=Factory"}, "Factory=Factory maps a group to itself", ""},
    {{"U1=U2,U3=U3,U4"}, "U3=U3 maps a group to itself", ""},           // the first bad pair
    {{"U9=41"}, "should be 1-32, e.g., U29", ""},
    {{"U9=9"}, "U9=U9 maps a group to itself", ""},
};
// clang-format on

TEST(GroupMap, ReadsPairsAndGivesTheFirstReason) {
  for (const MapCase& c : kMapCases) {
    GroupMap map;
    flag::Error error;
    for (const char* value : c.values) error = map.Set(value);
    const std::string where = c.values.back();
    if (c.reason == nullptr) {
      EXPECT_FALSE(error) << where << ": " << error.value_or("");
    } else {
      EXPECT_EQ(error.value_or("(taken)"), c.reason) << where;
    }
    // A rejected value adds none of its pairs.
    EXPECT_EQ(map.String(), c.shown) << where;
  }
}

TEST(GroupMap, KeepsTheCodesInTheOrderGiven) {
  GroupMap map;
  ASSERT_FALSE(map.Set("U8=U12,A1=U9"));
  ASSERT_FALSE(map.Set("F=U32"));
  ASSERT_EQ(map.moves.size(), 3u);
  EXPECT_EQ(map.moves[0].from, 8);
  EXPECT_EQ(map.moves[0].to, 44);
  EXPECT_EQ(map.moves[1].from, 9);
  EXPECT_EQ(map.moves[1].to, 41);
  EXPECT_EQ(map.moves[2].from, 0);
  EXPECT_EQ(map.moves[2].to, 64);
}

}  // namespace
