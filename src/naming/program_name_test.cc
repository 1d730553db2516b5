/*
 * Checks that bank and program ids turn into the display text, and that bankIdFromName() undoes
 * the bank half of it when fed the names the first function makes.
 */
#include "naming/program_name.h"

#include <gtest/gtest.h>

namespace {

TEST(PrettyBankPrgmName, ShowsLetterBankAndProgramFromOne) {
  struct Case {
    int bankId;
    int programId;
    const char* name;
  };
  const Case cases[] = {
      {0, 0, "U1 P1"},       {3, 127, "U4 P128"}, {4, 0, "F1 P1"}, {7, 9, "F4 P10"},
      {9, 1, "A2 P2"},       {12, 0, "A1 P1"},    {0, 4, "U1 P5"}, {0, 255, "U1 P0"},  // 8-bit wrap
      {255, 254, "A4 P255"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prettyBankPrgmName(static_cast<std::uint8_t>(c.bankId),
                                 static_cast<std::uint8_t>(c.programId)),
              c.name);
  }
}

TEST(BankIdFromName, ReadsBackEveryBankName) {
  // Ids from 12 on show as A banks too, 12 as A1 again, so only 0-11 can come back unchanged.
  for (unsigned bankId = 0; bankId < 12; ++bankId) {
    std::string name = prettyBankPrgmName(static_cast<std::uint8_t>(bankId), 0);
    name.resize(2);  // "U1 P1" -> "U1"
    EXPECT_EQ(bankIdFromName(name), bankId) << name;
  }
  for (const char* name : {"", "U", "U0", "U5", "u1", "X1", "U12", "Edit buffer"}) {
    EXPECT_EQ(bankIdFromName(name), std::nullopt) << name;
  }
}

}  // namespace
