#include "instrument/texts.h"

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kLimit = std::size_t{64} * 1024 * 1024;

TEST(Texts, SayWhatAGatheringKept) {
  using instrument::GatheredCounts;
  EXPECT_EQ(instrument::receivedText(GatheredCounts{1, 4690, 0, 0, false}, kLimit),
            "Received 1 message (4690 bytes).");
  EXPECT_EQ(instrument::receivedText(GatheredCounts{2, 9380, 1, 0, false}, kLimit),
            "Received 2 messages (9380 bytes). Left out 1 message of another device.");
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
  EXPECT_EQ(instrument::verifiedText(1, 2, {"U1 P4"}),
            "Verified 1 of 2 programs. Not stored: U1 P4.");
}

TEST(Texts, NameTheBackupByTheLocalDateAndTime) {
  struct Case {
    std::int64_t localMillis;
    const char* name;
    const char* clock;
  };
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
