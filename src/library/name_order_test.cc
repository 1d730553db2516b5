#include "library/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each pair in the order the instrument numbers them.
struct OrderCase {
  const char* first;
  const char* second;
};

// clang-format off
const OrderCase kOrderCases[] = {
    {"2. Harp", "10. Cello"},        // a leading number by its value
    {"9 Bass", "10 Bass"},
    {"02. X", "2. X"},               // equal values: byte by byte
    {"02. B", "2. A"},               // even when the rest would order them otherwise
    {"Cello", "cello"},              // upper case before lower
    {"Arco", "Bass"},
    {"Bass", "Bass 2"},              // a name before its longer forms
    {"Bass 10", "Bass 9"},           // a number inside a name is only bytes
    {"10. Cello", "Alto"},           // a number against a letter: bytes, digits first
    {" Pad", "1 Pad"},               // a space before a digit
    {"Pad|Wide", "Pad~"},            // "|" (from "_") is a byte like the others
    {"99999999999999999999 A", "100000000000000000000 A"},  // values of any length
    {"007 Agent", "8 Agent"},
};
// clang-format on

TEST(NameOrder, OrdersEachPairAsTheInstrumentDoes) {
  for (const OrderCase& pair : kOrderCases) {
    EXPECT_TRUE(library::comesBefore(pair.first, pair.second))
        << pair.first << " before " << pair.second;
    EXPECT_FALSE(library::comesBefore(pair.second, pair.first))
        << pair.second << " not before " << pair.first;
  }
  EXPECT_FALSE(library::comesBefore("Cello", "Cello"));
}

// A sort needs a strict weak order: shuffled names always come out the same.
TEST(NameOrder, SortsTheSameFromAnyStart) {
  std::vector<std::string> names = {"10. Cello", "2. Harp", "02. Harp", "Alto",  "alto",
                                    "Bass 10",   "Bass 9",  " Pad",     "1 Pad", "001 Pad"};
  std::vector<std::string> first = names;
  std::sort(first.begin(), first.end(), library::comesBefore);
  EXPECT_EQ(first, (std::vector<std::string>{" Pad", "001 Pad", "1 Pad", "02. Harp", "2. Harp",
                                             "10. Cello", "Alto", "Bass 10", "Bass 9", "alto"}));
  std::reverse(names.begin(), names.end());
  std::sort(names.begin(), names.end(), library::comesBefore);
  EXPECT_EQ(names, first);
}

}  // namespace
