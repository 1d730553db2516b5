#pragma once

// Sample groups by name: the code a program's reference holds and its text (U8, F, A29),
// the option value that reads one (`bank`), group maps (-map) and program location names.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flag/flag_set.h"
#include "platform/output_stream.h"

/// A sample-group option value (-f, -t): the argument as typed and the one-byte code it
/// names. A fresh value is the factory group, code 0, with an empty argument.
struct bank final : flag::Value {
  /// `log` is the log channel that String() reports an out-of-range code to.
  explicit bank(platform::OutputStream& log) : log_(&log) {}

  /// The whole argument of the option's last occurrence; empty while not given.
  std::string arg;
  /// The sample-group code: 0 for Factory, 1-8 for U1-U8, 9-40 for A1-A32, 41-64 for U9-U32.
  std::uint8_t pxlBank = 0;

  /// Parses "U8", "u8", "8", "A29", "F"... and keeps the argument in `arg` even when it is
  /// rejected. A rejected argument leaves `pxlBank` unchanged.
  flag::Error Set(std::string_view text) override;
  /// The display text of `pxlBank`.
  std::string String() const override;

 private:
  platform::OutputStream* log_;
};

/// True when `number` names a group within a letter: 1 to 32.
bool checkFlagIntVal(unsigned number);

/// The code of a user group, "U" and 1-32, or of a group of a letter of its own, "A" and
/// 1-32 (the letter in upper case); none for any other letter or number.
std::optional<std::uint8_t> groupCode(char letter, unsigned number);

/// The display text of a sample-group code: "Factory", "U8", "A1", "U9"... For a code
/// above 64 it writes "Sample group out of expected range 0-64: <code>" to the log
/// channel `log` and returns "".
std::string prettyMIDIBank(std::uint8_t code, platform::OutputStream& log);

/// The text of a reference found in a program: its display text, or "code 65" and the
/// like for a code above 64, without logging.
std::string referenceText(std::uint8_t code);

/// Every code once, in the order a user counts the groups: Factory, U1 to U32, A1 to A32,
/// then the codes above 64 rising.
std::array<std::uint8_t, 256> codesInGroupOrder();
