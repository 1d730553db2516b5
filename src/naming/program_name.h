#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The display text of a program's storage location from the block header's bank and
/// program ids: "U1 P1" for bank 0 program 0, "F4 P10" for bank 7 program 9, "A2 P2" for
/// bank 9 program 1. Programs count from 1 in 8-bit arithmetic, so program 255 shows as P0.
std::string prettyBankPrgmName(std::uint8_t bankId, std::uint8_t programId);

/// The bank id of a bank's name as prettyBankPrgmName() shows it: "U1" to "U4" are 0-3,
/// "F1" to "F4" 4-7, "A1" to "A4" 8-11; none for any other text.
std::optional<std::uint8_t> bankIdFromName(std::string_view name);

/// The programs of one bank, P1 to P128.
inline constexpr unsigned kProgramsPerBank = 128;
