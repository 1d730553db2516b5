#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "instrument/place.h"

// What the conversation with the instrument says to the owner: the questions before a
// send, the lines while a job runs and the last line of each job.

namespace instrument {

/// "1 message", "2 messages".
std::string counted(std::size_t count, const std::string& noun);
/// "3 of 5 programs".
std::string ofPrograms(std::size_t some, std::size_t total);

/// What a gathering has kept, left out and dropped so far.
struct GatheredCounts {
  std::size_t kept = 0;
  std::size_t bytes = 0;
  std::size_t leftOut = 0;  // messages of other devices
  std::size_t dropped = 0;  // broken messages
  bool full = false;        // the recording stopped by itself at its limit
};

/// "Received 2 messages (9380 bytes). Left out 1 message of another device."
std::string receivedText(const GatheredCounts& counts, std::size_t limit);

/// What a gathering that kept nothing leaves: the open file `openName` (none) as it was.
std::string nothingArrivedText(const std::optional<std::string>& openName);

std::string notAnsweringText();
/// A fetch whose answers all came cut short: they came, but none was whole.
std::string cutAnswersText();

/// The questions before a send of `total` messages to `portName`: paced only, with a
/// backup first, and putting back what places held before the page first sent to them, at
/// `savedAt` ("HH:MM:SS").
std::string sendQuestion(std::size_t total, const std::string& portName);
std::string backupQuestion(std::size_t total, const std::string& portName);
std::string restoreQuestion(std::size_t total, const std::string& savedAt,
                            const std::string& portName);
/// Said after a paced-only send's question when it overwrites places of the backup in
/// hand, whose programs are those from before the earlier send.
std::string backupOutdatedText(std::span<const Place> places);

std::string sendingText(std::size_t sent, std::size_t total);

/// "Verified 2 of 4 programs. Not stored: U1 P4. Not read back: U1 P2."
std::string verifiedText(std::size_t verified, std::size_t total, std::span<const Place> notStored,
                         std::span<const Place> notReadBack = {});

/// What to look at when answers come cut short: "check the MIDI connection (…)."
std::string checkConnectionText();

/// "HH:MM:SS" and "backup-YYYY-MM-DD-HHMMSS.syx" of a local time, given as milliseconds
/// since 1970-01-01 00:00 as the local calendar and clock read.
std::string clockTime(std::int64_t localMillis);
std::string backupName(std::int64_t localMillis);

}  // namespace instrument
