#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How a job talks to the instrument: the pause and its one rule, the cable, the port's
// name, and the settings both faces assemble in one place from what the owner chose.

namespace instrument {

/// Milliseconds on the caller's clock; the engine only compares and adds them.
using Millis = std::int64_t;

/// The pause between messages: its default and bounds.
inline constexpr Millis kDefaultPauseMs = 100;
inline constexpr Millis kLongestPauseMs = 2000;
/// How long before its time a message goes to the port, with its time as its timestamp:
/// enough for the port to have it when it is due, and no more than the next one.
inline constexpr Millis kHandOverAheadMs = 10;

/// The pause as the owner wrote it: whole milliseconds from 0 to kLongestPauseMs, and
/// nothing else (the command line refuses the rest).
std::optional<Millis> exactPause(std::string_view text);
/// The pause a field asks for, by the same rule: its exact pause; a number outside the
/// rule rounded into it; the default for an empty field or one that holds no number.
Millis pauseFrom(std::string_view text);

/// How a job talks to the instrument.
struct Settings {
  /// Between messages: a paced send's, and a send's least pause when the owner chose it.
  /// A send reads each program back before the next: without a pause of the owner's, the
  /// instrument's answers alone say when the next can go.
  Millis pause = kDefaultPauseMs;
  bool pauseChosen = false;
  bool cable = false;     // add the time each message takes on a 5-pin cable
  std::string portName;   // the output, as the owner knows it
  std::string inputName;  // the input, when it has a name of its own
  Millis handOverAhead = kHandOverAheadMs;
  /// A send leaves out the places whose backup shows they hold the program already.
  bool leaveOutUnchanged = false;
  /// The local date and time when the job starts, as milliseconds since 1970-01-01 00:00
  /// of the local calendar and clock: for the backup's name and time.
  std::int64_t localMillis = 0;
};

/// What the owner chose for a job, on either face.
struct Choices {
  std::optional<Millis> pause;  // none: the default
  bool cable = false;
  std::string portName;
  std::int64_t localMillis = 0;
  std::string inputName;  // empty: the input goes by the output's name
};

/// A job's settings. How far ahead a message goes to the port is the port's: RtMidi hands
/// a message on when it is given, Web MIDI keeps it until its timestamp.
Settings settingsFor(const Choices& choices, Millis handOverAhead);

}  // namespace instrument
