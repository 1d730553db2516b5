#pragma once

#include <cstdint>
#include <string>

/// The display text of a program's storage location from the block header's bank and
/// program ids: "U1 P1" for bank 0 program 0, "F4 P10" for bank 7 program 9, "A2 P2" for
/// bank 9 program 1. Programs count from 1 in 8-bit arithmetic, so program 255 shows as P0.
std::string prettyBankPrgmName(std::uint8_t bankId, std::uint8_t programId);
