/*
 * Pins the mapping between group text and code from both sides: a table of arguments for Set(),
 * the display text at the edges of the code ranges, a round trip over 0 to 64, and the listing
 * order. The log is a StringStream local to the test, so what reaches it can be compared exactly:
 * nothing for codes in range, one line for a code above 64.
 */
#include "naming/sample_group.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/output_stream.h"

namespace {

// One argument, the code it should give and the text String() then shows; the text is not compared
// when the code is -1.
struct GroupCase {
  const char* argument;
  int code;  // -1: rejected
  const char* display;
};

// clang-format off
const GroupCase kGroupCases[] = {
    {"U1", 1, "U1"},
    {"U8", 8, "U8"},          // the last of the low U groups
    {"U9", 41, "U9"},         // U9 and up sit above the A groups
    {"u32", 64, "U32"},
    {"9", 41, "U9"},          // no letter means a U group
    {"29", 61, "U29"},
    {"U08", 8, "U8"},         // leading zeros
    {"u0009", 41, "U9"},
    {"A1", 9, "A1"},
    {"a1", 9, "A1"},
    {"A29", 37, "A29"},
    {"A32", 40, "A32"},
    {"F", 0, "Factory"},
    {"f", 0, "Factory"},
    {"Factory", 0, "Factory"},
    {"F99", 0, "Factory"},    // nothing after F is examined
    {"f7", 0, "Factory"},
    {"A33", -1, ""},
    {"A0", -1, ""},
    {"U0", -1, ""},
    {"U33", -1, ""},
    {"U+5", -1, ""},          // no sign
    {"U-5", -1, ""},
    {"U 5", -1, ""},          // no spaces
    {" 5", -1, ""},
    {"", -1, ""},
    {"U", -1, ""},
    {"A", -1, ""},
    {"300", -1, ""},          // does not fit in 8 bits
    {"U256", -1, ""},
    {"U000000000000000000000000000008", 8, "U8"},  // zeros alone never overflow
    {"U111111111111111111111111111111", -1, ""},   // thirty digits
    {"X5", -1, ""},           // any other letter starts the number text
    {"0x5", -1, ""},
};
// clang-format on

TEST(Bank, SetParsesEachFormIntoItsCode) {
  platform::StringStream log;
  for (const GroupCase& testCase : kGroupCases) {
    bank value(log);
    // 77 is above the last group code, 64, so no accepted argument can produce it and a stray
    // write would show.
    value.pxlBank = 77;  // a rejected argument must leave this alone
    flag::Error error = value.Set(testCase.argument);
    EXPECT_EQ(value.arg, testCase.argument);
    if (testCase.code < 0) {
      // Ends the test on failure, because the next line reads *error, which needs a value to be
      // there.
      ASSERT_TRUE(error.has_value()) << testCase.argument;
      EXPECT_EQ(*error, "should be 1-32, e.g., U29");
      EXPECT_EQ(value.pxlBank, 77) << testCase.argument;
    } else {
      EXPECT_FALSE(error.has_value()) << testCase.argument;
      EXPECT_EQ(value.pxlBank, testCase.code) << testCase.argument;
      EXPECT_EQ(value.String(), testCase.display) << testCase.argument;
    }
  }
  EXPECT_EQ(log.text(), "");
}

TEST(Bank, FreshValueIsTheFactoryGroupWithNoArgument) {
  platform::StringStream log;
  bank value(log);
  EXPECT_EQ(value.arg, "");
  EXPECT_EQ(value.pxlBank, 0);
  EXPECT_EQ(value.String(), "Factory");
}

TEST(Bank, CheckFlagIntValAcceptsOneToThirtyTwo) {
  EXPECT_FALSE(checkFlagIntVal(0));
  EXPECT_TRUE(checkFlagIntVal(1));
  EXPECT_TRUE(checkFlagIntVal(32));
  EXPECT_FALSE(checkFlagIntVal(33));
}

TEST(PrettyMIDIBank, ShowsEveryCodeInItsRange) {
  platform::StringStream log;
  // Both ends of each run of codes, 1 and 8, 9 and 40, 41 and 64, where an offset wrong by one
  // would show.
  const std::pair<int, const char*> cases[] = {
      {0, "Factory"}, {1, "U1"}, {8, "U8"}, {9, "A1"}, {40, "A32"}, {41, "U9"}, {64, "U32"},
  };
  for (auto [code, text] : cases) {
    EXPECT_EQ(prettyMIDIBank(static_cast<std::uint8_t>(code), log), text);
  }
  EXPECT_EQ(log.text(), "");
}

TEST(PrettyMIDIBank, LogsOneLineForACodeOutOfRange) {
  for (int code : {65, 200, 255}) {
    platform::StringStream log;
    EXPECT_EQ(prettyMIDIBank(static_cast<std::uint8_t>(code), log), "");
    EXPECT_EQ(log.text(),
              "Sample group out of expected range 0-64: " + std::to_string(code) + "\n");
  }
  // bank::String() reports to the channel it was given.
  platform::StringStream log;
  bank value(log);
  // Written directly, because Set() yields no code above 64.
  value.pxlBank = 70;
  EXPECT_EQ(value.String(), "");
  EXPECT_EQ(log.text(), "Sample group out of expected range 0-64: 70\n");
}

TEST(PrettyMIDIBank, RoundTripsEveryCodeThatSetProduces) {
  platform::StringStream log;
  for (int code = 0; code <= 64; ++code) {
    bank parsed(log);
    std::string text = prettyMIDIBank(static_cast<std::uint8_t>(code), log);
    // Works because each display text is itself a valid argument; "Factory" is read by its F alone
    // and gives 0.
    EXPECT_FALSE(parsed.Set(text).has_value()) << text;
    EXPECT_EQ(parsed.pxlBank, code) << text;
  }
}

}  // namespace

namespace {

TEST(ReferenceText, ShowsCodesAboveTheRangeAsCodes) {
  EXPECT_EQ(referenceText(0), "Factory");
  EXPECT_EQ(referenceText(44), "U12");
  EXPECT_EQ(referenceText(40), "A32");
  EXPECT_EQ(referenceText(65), "code 65");
  EXPECT_EQ(referenceText(255), "code 255");
}

TEST(CodesInGroupOrder, CountsFactoryThenUThenAThenTheRest) {
  std::array<std::uint8_t, 256> codes = codesInGroupOrder();
  std::vector<std::string> texts(codes.size());
  // referenceText() fits here because it needs no log and gives codes above 64 a text to compare.
  std::transform(codes.begin(), codes.end(), texts.begin(), referenceText);
  EXPECT_EQ(texts[0], "Factory");
  for (unsigned number = 1; number <= 32; ++number) {
    EXPECT_EQ(texts[number], "U" + std::to_string(number));
    // These are positions, not codes: index 33 holds code 9, A1, while index 9 holds code 41, U9.
    EXPECT_EQ(texts[32 + number], "A" + std::to_string(number));
  }
  // From 65 on position and code agree again, as the 65 group codes fill positions 0 to 64.
  for (unsigned index = 65; index < 256; ++index) {
    EXPECT_EQ(texts[index], "code " + std::to_string(index));
  }
}

}  // namespace
