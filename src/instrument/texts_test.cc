/*
 * Pins the exact wording of the texts and the calendar arithmetic behind backup names. The texts
 * are compared whole, so any change of a word, space or full stop there has to be made here too.
 * Two helpers build lists of places for the test of placesText(), whose ranges verifiedText() and
 * backupOutdatedText() put into their sentences.
 */
#include "instrument/texts.h"

#include <gtest/gtest.h>

namespace {

// A whole number of MiB, which receivedText() shows as 64.
constexpr std::size_t kLimit = std::size_t{64} * 1024 * 1024;

TEST(Texts, SayWhatAGatheringKept) {
  using instrument::GatheredCounts;
  // The fields go in the order kept, bytes, leftOut, dropped, full.
  EXPECT_EQ(instrument::receivedText(GatheredCounts{1, 4690, 0, 0, false}, kLimit),
            "Received 1 message (4690 bytes).");
  EXPECT_EQ(instrument::receivedText(GatheredCounts{2, 9380, 1, 0, false}, kLimit),
            "Received 2 messages (9380 bytes). Left out 1 message of another device.");
  // All parts at once, which also fixes their order: left out, dropped, then the stop at the
  // limit.
  EXPECT_EQ(instrument::receivedText(GatheredCounts{1, 4690, 3, 1, true}, kLimit),
            "Received 1 message (4690 bytes). Left out 3 messages of other devices. Dropped 1 "
            "broken message. Recording stopped by itself at 64 MiB.");
  EXPECT_EQ(instrument::nothingArrivedText(std::nullopt), "Nothing arrived from the instrument.");
  EXPECT_EQ(instrument::nothingArrivedText("bank.syx"),
            "Nothing arrived from the instrument; bank.syx is still open.");
}

TEST(Texts, AskBeforeEachSend) {
  EXPECT_EQ(instrument::sendQuestion(1, "Port"),
            "Send 1 message to Port? Each program replaces the one stored at its place on the "
            "instrument.");
  EXPECT_EQ(instrument::backupQuestion(2, "Port"),
            "Send 2 messages to Port? Each program replaces the one stored at its place on the "
            "instrument; the page first saves what is there now.");
  EXPECT_EQ(
      instrument::restoreQuestion(3, "09:05:07", "Port"),
      "Put back on Port the 3 programs that these places held before 09:05:07, when this page "
      "first sent to them?");
  // Bank and program are stored from 0 and shown from 1, so 0 and 3 read U1 P4.
  const instrument::Place u1p4{sysex::MessageKind::program, 0, 3};
  EXPECT_EQ(instrument::verifiedText(1, 2, std::vector{u1p4}),
            "Verified 1 of 2 programs. Not stored: U1 P4.");
}

// Places of banks U1-A4 (ids 0-11), P1-P128 (programs 0-127).
std::vector<instrument::Place> programs(std::uint8_t bankId, unsigned first, unsigned last) {
  // `first` and `last` are both included and count from 1 as on the instrument; the place stores
  // one less, so 128 becomes 127.
  std::vector<instrument::Place> places;
  for (unsigned program = first; program <= last; ++program) {
    places.push_back({sysex::MessageKind::program, bankId, static_cast<std::uint8_t>(program - 1)});
  }
  return places;
}

std::vector<instrument::Place> joinedPlaces(
    std::initializer_list<std::vector<instrument::Place>> parts) {
  // Joins the parts just as given, without sorting, because the order of the places changes the
  // text expected.
  std::vector<instrument::Place> places;
  for (const auto& part : parts) places.insert(places.end(), part.begin(), part.end());
  return places;
}

TEST(Texts, NameSeveralPlacesAsRangesAndWholeBanks) {
  struct Case {
    std::vector<instrument::Place> places;
    const char* text;
  };
  // A bank with all 128 programs is named by the bank alone, as U2 is, while 20 to 128 stays a
  // range. A gap ends a run: without P4 and P6, A1 gives three pieces.
  const Case cases[] = {
      {{}, ""},
      {programs(0, 5, 5), "U1 P5"},
      {programs(0, 5, 6), "U1 P5-P6"},
      {programs(0, 20, 128), "U1 P20-P128"},
      {joinedPlaces({programs(0, 20, 128), programs(1, 1, 128)}), "U1 P20-P128, U2"},
      // A run ends at its bank's end: U1 P128 and U2 P1 are not neighbours.
      {joinedPlaces({programs(0, 127, 128), programs(1, 1, 2)}), "U1 P127-P128, U2 P1-P2"},
      {joinedPlaces({programs(8, 1, 3), programs(8, 5, 5), programs(8, 7, 9)}),
       "A1 P1-P3, A1 P5, A1 P7-P9"},
      {joinedPlaces({programs(4, 1, 128), programs(11, 128, 128), {instrument::kEditBuffer}}),
       "F1, A4 P128, Edit buffer"},
      // The places' own order is kept: a list given backwards is named one by one.
      {joinedPlaces({programs(0, 3, 3), programs(0, 2, 2)}), "U1 P3, U1 P2"},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(instrument::placesText(testCase.places), testCase.text) << testCase.text;
  }
}

TEST(Texts, NameTheBackupByTheLocalDateAndTime) {
  struct Case {
    std::int64_t localMillis;
    const char* name;
    const char* clock;
  };
  // The third time is the last millisecond before midnight and must not round up to the next day.
  // The last one is a millisecond before 1970, where plain division would give 1970-01-01
  // 00:00:00.
  const Case cases[] = {
      {0, "backup-1970-01-01-000000.syx", "00:00:00"},
      {951'782'400'000, "backup-2000-02-29-000000.syx", "00:00:00"},  // a leap day
      {1'797'465'599'999, "backup-2026-12-16-235959.syx", "23:59:59"},
      {-1, "backup-1969-12-31-235959.syx", "23:59:59"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(instrument::backupName(each.localMillis), each.name);
    EXPECT_EQ(instrument::clockTime(each.localMillis), each.clock);
  }
}

}  // namespace
