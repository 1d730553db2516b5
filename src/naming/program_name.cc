#include "naming/program_name.h"

namespace {

// Banks 0-3 hold the user programs, 4-7 the factory ones, 8 and up the A banks; within
// each letter the two low bits pick one of four banks.
char bankLetter(std::uint8_t bankId) {
  if (bankId < 4) return 'U';
  if (bankId < 8) return 'F';
  return 'A';
}

}  // namespace

std::string prettyBankPrgmName(std::uint8_t bankId, std::uint8_t programId) {
  unsigned bankNumber = (bankId & 0x3u) + 1;
  auto programNumber = static_cast<std::uint8_t>(programId + 1);
  return std::string(1, bankLetter(bankId)) + std::to_string(bankNumber) + " P" +
         std::to_string(programNumber);
}

std::optional<std::uint8_t> bankIdFromName(std::string_view name) {
  constexpr std::string_view kLetters = "UFA";  // in the order of their bank ids
  if (name.size() != 2 || name[1] < '1' || name[1] > '4') return std::nullopt;
  std::size_t letter = kLetters.find(name[0]);
  if (letter == std::string_view::npos) return std::nullopt;
  return static_cast<std::uint8_t>(letter * 4 + static_cast<std::size_t>(name[1] - '1'));
}
