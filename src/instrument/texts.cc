/*
 * Builds the sentences shown to the owner about gathering, sending, verifying and backing up, and
 * turns a local timestamp into a clock time and a backup file name. The functions keep no state
 * and return new strings, some of them nested in others. Both time texts take their fields from
 * localDate, and backupName cuts its digits out of clockTime's fixed layout.
 */
#include "instrument/texts.h"

#include <cstdio>

namespace instrument {
namespace {

constexpr std::size_t kMebibyte = std::size_t{1024} * 1024;
constexpr std::int64_t kMillisPerSecond = 1000;
constexpr std::int64_t kSecondsPerDay = 86400;

struct LocalDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
  unsigned secondOfDay;
};

// Days since 1970-01-01 to the civil date, as in Howard Hinnant's "chrono-compatible
// low-level date algorithms": years of 400 are all alike.
LocalDate localDate(std::int64_t localMillis) {
  std::int64_t seconds = localMillis / kMillisPerSecond;
  // Division truncates toward zero, so times before 1970 need one second less: -1 ms becomes
  // second -1, then second 86399 of day -1 below.
  if (localMillis % kMillisPerSecond < 0) --seconds;
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t secondOfDay = seconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0 becomes
  // 719468: era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306.
  days += 719468;
  // An era is 400 years, 146097 days. Taking off 146096 first makes the division round down for
  // negative days, which keeps dayOfEra from 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Leap days are taken out before dividing by 365: dayOfEra 1460, a leap day, gives 1459 / 365 =
  // 3, where 1460 / 365 would already give year 4.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0, and 153 is the days in five months from March. dayOfYear 306
  // gives month 10, January, and day 1.
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February close a year that began in March, so their calendar year is one later:
  // 369 + 1600 + 1 = 1970.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, static_cast<unsigned>(secondOfDay)};
}

// The remainder keeps the text at two digits; a number above 99 would lose its hundreds.
std::string twoDigits(unsigned number) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", number % 100);
  return text;
}

}  // namespace

// Only an "s" is added, so the noun must form its plural that way; 0 takes the plural.
std::string counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string ofPrograms(std::size_t some, std::size_t total) {
  return std::to_string(some) + " of " + std::to_string(total) + " programs";
}

std::string receivedText(const GatheredCounts& counts, std::size_t limit) {
  std::string text =
      "Received " + counted(counts.kept, "message") + " (" + counted(counts.bytes, "byte") + ").";
  // Written out for one message because "another device" changes too, which counted cannot do.
  if (counts.leftOut == 1) text += " Left out 1 message of another device.";
  if (counts.leftOut > 1) {
    text += " Left out " + std::to_string(counts.leftOut) + " messages of other devices.";
  }
  if (counts.dropped > 0) text += " Dropped " + counted(counts.dropped, "broken message") + ".";
  if (counts.full) {
    // Whole mebibytes only: the division drops the rest, so a limit below one reads as 0 MiB.
    text += " Recording stopped by itself at " + std::to_string(limit / kMebibyte) + " MiB.";
  }
  return text;
}

std::string nothingArrivedText(const std::optional<std::string>& openName) {
  if (!openName) return "Nothing arrived from the instrument.";
  return "Nothing arrived from the instrument; " + *openName + " is still open.";
}

std::string notAnsweringText() {
  return "The instrument does not answer: check the MIDI connection and that the instrument "
         "receives SysEx.";
}

// Starts in lower case because cutAnswersText puts it after a colon.
std::string checkConnectionText() {
  return "check the MIDI connection (a hub, a long cable or another program on the port can "
         "lose bytes).";
}

std::string cutAnswersText() {
  return "The instrument answered, but every answer came cut short: " + checkConnectionText();
}

std::string sendQuestion(std::size_t total, const std::string& portName) {
  return "Send " + counted(total, "message") + " to " + portName +
         "? Each program replaces the one stored at its place on the instrument.";
}

std::string backupQuestion(std::size_t total, const std::string& portName) {
  return "Send " + counted(total, "message") + " to " + portName +
         "? Each program replaces the one stored at its place on the instrument; the page "
         "first saves what is there now.";
}

std::string restoreQuestion(std::size_t total, const std::string& savedAt,
                            const std::string& portName) {
  return "Put back on " + portName + " the " + counted(total, "program") +
         " that these places held before " + savedAt + ", when this page first sent to them?";
}

// The leading space lets this follow a question directly.
std::string backupOutdatedText(std::span<const Place> places) {
  return " This send makes no backup: the backup the page holds keeps what was at " +
         placesText(places) + " before the earlier send, not what this one overwrites.";
}

std::string sendingText(std::size_t sent, std::size_t total) {
  return "Sent " + std::to_string(sent) + " of " + std::to_string(total) + " messages.";
}

std::string verifiedText(std::size_t verified, std::size_t total, std::span<const Place> notStored,
                         std::span<const Place> notReadBack) {
  std::string text =
      "Verified " + std::to_string(verified) + " of " + std::to_string(total) + " programs.";
  if (!notStored.empty()) text += " Not stored: " + placesText(notStored) + ".";
  if (!notReadBack.empty()) text += " Not read back: " + placesText(notReadBack) + ".";
  return text;
}

std::string clockTime(std::int64_t localMillis) {
  const LocalDate date = localDate(localMillis);
  return twoDigits(date.secondOfDay / 3600) + ":" + twoDigits(date.secondOfDay / 60 % 60) + ":" +
         twoDigits(date.secondOfDay % 60);
}

std::string backupName(std::int64_t localMillis) {
  const LocalDate date = localDate(localMillis);
  std::string clock = clockTime(localMillis);
  // The later colon goes first, since removing the one at 2 would shift the other to 4:
  // "12:34:56", "12:3456", "123456".
  clock.erase(5, 1);
  clock.erase(2, 1);
  return "backup-" + std::to_string(date.year) + "-" + twoDigits(date.month) + "-" +
         twoDigits(date.day) + "-" + clock + ".syx";
}

}  // namespace instrument
