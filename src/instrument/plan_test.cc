#include "instrument/plan.h"

#include <gtest/gtest.h>

#include "program_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

sysex::Message messageOf(const Bytes& bytes) {
  sysex::Message message;
  message.kind = bytes[3] == 0x02   ? sysex::MessageKind::program
                 : bytes[3] == 0x03 ? sysex::MessageKind::editBuffer
                                    : sysex::MessageKind::other;
  if (message.kind == sysex::MessageKind::program) {
    message.block.header = {sysex::kProphetProgramData, bytes[4], bytes[5]};
  }
  return message;
}

Bytes program(std::uint8_t bank, std::uint8_t number, std::uint32_t seed = 1) {
  fixture::ProgramRecipe recipe;
  recipe.bankId = bank;
  recipe.programId = number;
  recipe.seed = seed;
  return fixture::makeBlock(recipe);
}

instrument::Plan planOf(const std::vector<Bytes>& file, const std::vector<bool>& wanted = {}) {
  instrument::PlanBuilder builder;
  for (std::size_t index = 0; index < file.size(); ++index) {
    builder.add(file[index], messageOf(file[index]), wanted.empty() || wanted[index]);
  }
  return builder.finish(true);
}

TEST(Plan, APlaceHeldTwiceIsSentOnceWithItsLastMessage) {
  const Bytes first = program(0, 0, 1);
  const Bytes second = program(0, 0, 2);
  const Bytes other = fixture::makeOtherMessage(0x5C, 325);
  const instrument::Plan plan = planOf({first, program(0, 1), other, second});
  ASSERT_EQ(plan.messages.size(), 3u);
  EXPECT_EQ(plan.messages[0].bytes, program(0, 1));
  EXPECT_EQ(plan.messages[1].bytes, other);
  EXPECT_FALSE(plan.messages[1].place);
  EXPECT_EQ(plan.messages[2].bytes, second);
  ASSERT_EQ(plan.places.size(), 2u);
  EXPECT_EQ(plan.messages[2].place, 1u);
  EXPECT_EQ(plan.notes, "U1 P1 is in the file 2 times: the last one is sent.\n");
  EXPECT_EQ(plan.problem, "");
}

TEST(Plan, ALastMessageLeftOutLeavesItsPlaceOutEvenWhenAnEarlierOneChanged) {
  // The instrument would keep the last: sending the first, changed one would undo it.
  const instrument::Plan plan = planOf({program(0, 0, 1), program(0, 0, 2)}, {true, false});
  EXPECT_TRUE(plan.messages.empty());
}

TEST(Plan, RefusesWhatTheInstrumentCannotTakeNumberedAmongAllMessages) {
  struct Case {
    std::vector<Bytes> file;
    std::vector<bool> wanted;
    const char* problem;
  };
  Bytes topBit = program(0, 2);
  topBit[100] = 0x80;
  const Case cases[] = {
      // a bank the instrument does not have, after two left out
      {{program(0, 0), program(0, 1), program(12, 4)},
       {false, false, true},
       "Message 3 of 3 is for bank id 12, which the instrument does not have: nothing was sent."},
      {{program(127, 0)},
       {},
       "Message 1 of 1 is for bank id 127, which the instrument does not have: nothing was sent."},
      // a byte MIDI cannot carry, in the only message that changed
      {{program(0, 0), program(0, 1), topBit},
       {false, false, true},
       "Message 3 of 3 (U1 P3) holds a byte of 0x80 or above, which MIDI cannot carry inside a "
       "SysEx message: nothing was sent."},
  };
  for (const Case& each : cases) {
    const instrument::Plan plan = planOf(each.file, each.wanted);
    EXPECT_EQ(plan.problem, each.problem);
    EXPECT_TRUE(plan.messages.empty());
  }
  instrument::PlanBuilder cut;
  EXPECT_EQ(cut.finish(false).problem,
            "The file is not whole messages of the instrument: nothing was sent.");
}

instrument::Plan planOfAll(const Bytes& file) {
  return instrument::planOfFile(file, [](const sysex::Message&) { return true; });
}

// A file is planned as the run reads it: a cut message is refused in the reader's words,
// and a last program that lacks its end bytes goes out whole.
TEST(Plan, OfAFileReadsItAsTheRunDoes) {
  Bytes cut = fixture::joined({program(0, 0), program(0, 1)});
  cut.erase(cut.begin() + 4364, cut.begin() + 4689);  // U1 P1 cut to 4,365 bytes, its F7 kept
  const instrument::Plan refused = planOfAll(cut);
  EXPECT_EQ(refused.problem, "Program Data block cut short after 4365 of 4690 bytes.");
  EXPECT_TRUE(refused.messages.empty());

  for (std::size_t lacking : {1, 2}) {
    Bytes file = fixture::joined({program(0, 0), program(0, 1)});
    // Its own vector, so that a read past its end is seen by the sanitizers.
    Bytes shorter(file.begin(), file.end() - static_cast<std::ptrdiff_t>(lacking));
    const instrument::Plan plan = planOfAll(shorter);
    EXPECT_EQ(plan.problem, "") << lacking;
    ASSERT_EQ(plan.messages.size(), 2u) << lacking;
    EXPECT_EQ(plan.messages[1].bytes, program(0, 1)) << lacking;
  }
}

// Programs go out as the run writes them, with the end bytes 0x00 0xF7 whatever the file
// holds there; an F0 in their place starts the next message, in the file or at its end.
TEST(Plan, ProgramsGoOutWithTheRunsEndBytes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> end;  // what stands in the first program's end bytes
  };
  const Case cases[] = {
      {"00 80", {0x00, 0x80}},           {"F7 F7", {0xF7, 0xF7}}, {"4,689 bytes", {0x00}},
      {"4,689 bytes, F7 first", {0xF7}}, {"4,688 bytes", {}},
  };
  const Bytes edit = fixture::makeEditBuffer({.seed = 3});
  for (const Case& c : cases) {
    Bytes first = program(0, 0);
    first.resize(first.size() - 2);
    first.insert(first.end(), c.end.begin(), c.end.end());
    Bytes lastEdit = edit;
    lastEdit.resize(edit.size() - 2);
    lastEdit.insert(lastEdit.end(), c.end.begin(), c.end.end());
    const std::vector<std::pair<Bytes, std::vector<Bytes>>> files = {
        {fixture::joined({first, program(0, 1)}), {program(0, 0), program(0, 1)}},
        {fixture::joined({program(0, 1), first}), {program(0, 1), program(0, 0)}},
        {fixture::joined({lastEdit, program(0, 1)}), {edit, program(0, 1)}},
        {fixture::joined({program(0, 1), lastEdit}), {program(0, 1), edit}},
    };
    for (const auto& [file, sent] : files) {
      const instrument::Plan plan = planOfAll(file);
      EXPECT_EQ(plan.problem, "") << c.name;
      ASSERT_EQ(plan.messages.size(), sent.size()) << c.name;
      for (std::size_t index = 0; index < sent.size(); ++index) {
        EXPECT_EQ(plan.messages[index].bytes, sent[index]) << c.name << " " << index;
      }
    }
  }
}

}  // namespace
