#include "page/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

Bytes copied(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

bool has(const std::string& json, const std::string& part) {
  return json.find(part) != std::string::npos;
}

TEST(OutputName, AddsRenumberedBeforeTheSuffix) {
  const std::pair<const char*, const char*> cases[] = {
      {"bank.syx", "bank-renumbered.syx"},
      {"Bank.SYX", "Bank-renumbered.syx"},
      {"bank", "bank-renumbered.syx"},
      {"a.syx.txt", "a.syx.txt-renumbered.syx"},
      {".syx", "-renumbered.syx"},
      {"syx", "syx-renumbered.syx"},
      {"Bänke vom Juni.Syx", "Bänke vom Juni-renumbered.syx"},
  };
  for (auto [input, output] : cases) EXPECT_EQ(page::outputNameFor(input), output) << input;
}

TEST(SizeProblem, RefusesOnlyFilesAboveTheLargest) {
  EXPECT_EQ(page::sizeProblem("big.syx", page::kLargestFile), "");
  EXPECT_EQ(page::sizeProblem("big.syx", page::kLargestFile + 1),
            "big.syx is too large for this page: 536870913 bytes, where the page holds files "
            "of up to 512 MiB (536870912 bytes). The command-line tool, sgrenum, renumbers "
            "files of any size.");
}

TEST(Facts, NameTheBanksTheLimitAndThePause) {
  EXPECT_EQ(page::factsJson(),
            R"({"banks":["U1","U2","U3","U4","F1","F2","F3","F4","A1","A2","A3","A4",)"
            R"("Edit buffer"],"recordingLimitText":"64 MiB",)"
            R"("pause":{"default":100,"min":0,"max":2000},"answerWaitMs":2000,)"
            R"("unansweredInARow":3,"largestFile":536870912})");
}

TEST(Session, ListsAndStartsFromTheFirstGroupInUseToTheFirstFreeUserGroup) {
  struct Case {
    Bytes file;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      // U1 in use: the run starts into U2, not into the factory group.
      {fixture::makeBlock(
           {.layerAFirst = 1, .layerASecond = 1, .layerBFirst = 1, .layerBSecond = 1}),
       "U1", "U2"},
      {fixture::makeBlock({.layerAFirst = 8, .layerBFirst = 1, .layerBSecond = 2}), "Factory",
       "U3"},
      {fixture::makeOtherMessage(0x5c, 40), "Factory", "U1"},  // no preset at all
  };
  for (const Case& c : cases) {
    page::Session session;
    const std::string listing = session.open("in.syx", c.file);
    EXPECT_TRUE(has(listing, std::string(R"("from":")") + c.from + R"(","to":")" + c.to + "\""))
        << listing.substr(listing.find("\"from\""));
  }
}

TEST(Session, ListingGivesRecordsGroupsAndTheGroupsLine) {
  page::Session session;
  const std::string listing = session.open("in.syx", fixture::makeBlock({.bankId = 1,
                                                                         .programId = 4,
                                                                         .layerAFirst = 8,
                                                                         .layerASecond = 70,
                                                                         .layerAName = "Pad \"A\"",
                                                                         .layerBName = "B"}));
  EXPECT_TRUE(has(listing,
                  R"({"status":0,"presets":[{"location":"U2 P5","layers":[)"
                  R"({"name":"Pad \"A\"            ","references":["U8","code 70"]},)"
                  R"({"name":"B                  ","references":["Factory","Factory"]}]}],)"));
  EXPECT_TRUE(has(listing, R"({"name":"U8","users":1})"));
  EXPECT_TRUE(has(listing, R"("groupsLine":"Sample groups referenced: Factory in 1 presets, )"
                           R"(U8 in 1 presets, code 70 in 1 presets.","messages":""})"));
}

TEST(Session, ListingOfABadFileHasItsErrorAndNoPresets) {
  page::Session session;
  Bytes cut = fixture::makeBlock({});
  cut.resize(1000);
  const std::string listing = session.open("cut.syx", cut);
  EXPECT_TRUE(has(listing, R"({"status":1,"presets":[],)")) << listing;
  EXPECT_TRUE(has(listing, R"("groupsLine":"","messages":"WARNING: length not a multiple of )"
                           R"(Prophet X/XL Program Data blocks. Continuing to try.\u000aERROR: )"
                           R"(Program Data block cut short after 1000 of 4690 bytes.\u000a"})"));
}

TEST(Session, RunsOnTheOpenFileAndKeepsItForTheNextRun) {
  page::Session session;
  session.open("in.syx", fixture::makeBlock({.layerAFirst = 8}));
  std::string run = session.run({"-f", "U8", "-t", "U12"});
  EXPECT_TRUE(has(run, R"({"status":0,"out":"Renumbering sample groups from U8 to U12 )"
                       R"(referenced in: in.syx\u000a)"));
  EXPECT_TRUE(has(run, R"("err":"","changed":true,"outputName":"in-renumbered.syx"})"));
  EXPECT_EQ(copied(session.output()), fixture::makeBlock({.layerAFirst = 44}));

  // The same file again: the output of the run before does not stand in the way.
  run = session.run({"-f", "U5", "-t", "U12"});
  EXPECT_TRUE(has(run, R"({"status":2,)"));
  EXPECT_TRUE(has(run, R"("changed":false,)"));
  run = session.run({"-f", "U8", "-t", "U8"});
  EXPECT_TRUE(has(run, R"({"status":1,)"));
  EXPECT_TRUE(session.output().empty());
  run = session.run({"-map", "U8=U2,U2=U8"});
  EXPECT_TRUE(has(run, R"({"status":0,)"));
  // Written where the first run's output was: the same bytes as a run on its own.
  page::Session alone;
  alone.open("in.syx", fixture::makeBlock({.layerAFirst = 8}));
  alone.run({"-map", "U8=U2,U2=U8"});
  EXPECT_EQ(copied(session.output()), copied(alone.output()));
}

Bytes repeated(const Bytes& block, std::size_t times) {
  Bytes bytes;
  for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

// The presets of a listing handed over in parts: the parts' records and the listing's.
struct PartedListing {
  std::vector<std::string> parts;
  std::string listing;
};

PartedListing openInParts(page::Session& session, const Bytes& file) {
  PartedListing opened;
  opened.listing = session.open(
      "in.syx", file, [&](const std::string& presets) { opened.parts.push_back(presets); });
  return opened;
}

std::size_t records(const std::string& json) {
  std::size_t count = 0;
  for (std::size_t at = json.find("\"location\""); at != std::string::npos;
       at = json.find("\"location\"", at + 1)) {
    ++count;
  }
  return count;
}

TEST(Session, HandsTheListingOverInPartsAndDropsThemWhenItFails) {
  const Bytes block = fixture::makeBlock({.layerAFirst = 8});
  page::Session session;
  PartedListing whole = openInParts(session, repeated(block, 2 * page::kPresetsPerPart + 500));
  ASSERT_EQ(whole.parts.size(), 2U);
  for (const std::string& part : whole.parts) {
    EXPECT_EQ(part.front(), '[');
    EXPECT_EQ(part.back(), ']');
    EXPECT_EQ(records(part), page::kPresetsPerPart);
  }
  EXPECT_TRUE(has(whole.listing, R"("presetsBefore":2000,)"));
  EXPECT_EQ(records(whole.listing), 500U);
  EXPECT_TRUE(has(whole.listing, R"({"name":"U8","users":2500})"));

  // Exactly one part's worth: nothing is left for the listing itself.
  PartedListing exact = openInParts(session, repeated(block, page::kPresetsPerPart));
  EXPECT_EQ(exact.parts.size(), 1U);
  EXPECT_TRUE(has(exact.listing, R"({"status":0,"presets":[],"presetsBefore":1000,)"));

  // Cut short after a part was handed over: the listing has no presets, as without parts.
  Bytes cut = repeated(block, page::kPresetsPerPart + 10);
  cut.resize(cut.size() - 100);
  PartedListing failed = openInParts(session, cut);
  EXPECT_EQ(failed.parts.size(), 1U);
  EXPECT_TRUE(has(failed.listing, R"({"status":1,"presets":[],"presetsBefore":0,)"))
      << failed.listing.substr(0, 80);
}

TEST(Session, AFileKeptElsewhereListsRunsAndPlansAsOneHeldHere) {
  const Bytes file = joined({fixture::makeBlock({.layerAFirst = 8}), fixture::makeBlock({}),
                             fixture::makeOtherMessage(0x5c, 40),
                             fixture::makeBlock({.programId = 2, .layerBSecond = 8})});
  page::Session held;
  page::Session elsewhere;
  std::size_t reads = 0;
  const std::string listing = elsewhere.openElsewhere(
      "in.syx", file.size(), [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        ++reads;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(),
                    buffer.begin());
      });
  EXPECT_GT(reads, 0U);
  EXPECT_EQ(listing, held.open("in.syx", file));
  elsewhere.prepareRun();
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-f", "U8", "-t", "U12"}, {"-map", "U8=U2,Factory=U8"}}) {
    EXPECT_EQ(elsewhere.run(options), held.run(options));
    EXPECT_EQ(copied(elsewhere.output()), copied(held.output()));
    // Only the changed presets: the input is read beside the output.
    EXPECT_EQ(elsewhere.sendPlan(false), held.sendPlan(false));
  }
}

// The header bytes of the first program as Web MIDI would see them.
Bytes withHeader(Bytes block, std::uint8_t bankId, std::uint8_t programId) {
  block[4] = bankId;
  block[5] = programId;
  return block;
}

TEST(Session, SendsTheFilesMessagesWhereTheyStartAndEnd) {
  struct Case {
    Bytes file;
    const char* plan;
  };
  const Bytes program = fixture::makeBlock({.layerAFirst = 8});
  const Case cases[] = {
      {joined({fixture::makeOtherMessage(0x0f, 40), program, fixture::makeEditBuffer({}),
               fixture::makeOtherMessage(0x5c, 325)}),
       R"({"spans":[[0,40,-1],[40,4690,0],[4730,4688,1],[9418,325,-1]],"places":[)"
       R"({"bytes":[240,1,48,5,0,0,247],"location":"U1 P1","kind":"program"},)"
       R"({"bytes":[240,1,48,6,247],"location":"Edit buffer","kind":"editBuffer"}],)"
       R"("problem":""})"},
      // Bytes of 0x80 and above in a header read and renumber, but cannot go over MIDI.
      {joined({withHeader(program, 0x85, 0xF8), program}),
       R"({"spans":[],"places":[],"problem":"Message 1 of 2 (A2 P249) holds a byte of 0x80 or above, )"
       R"(which MIDI cannot carry inside a SysEx message: nothing was sent."})"},
      {joined({program, withHeader(program, 0, 0xF7)}),
       R"({"spans":[],"places":[],"problem":"Message 2 of 2 (U1 P248) holds a byte of 0x80 or above, )"
       R"(which MIDI cannot carry inside a SysEx message: nothing was sent."})"},
  };
  for (const Case& c : cases) {
    page::Session session;
    session.open("in.syx", c.file);
    ASSERT_TRUE(has(session.run({"-f", "U8", "-t", "U12"}), R"({"status":0,)"));
    EXPECT_EQ(session.sendPlan(true), c.plan);
  }
}

TEST(Session, PlansOnlyTheChangedPresetsAndVerifiesTheirAnswers) {
  page::Session session;
  const Bytes unchanged = fixture::makeBlock({.programId = 0, .layerAFirst = 2});
  const Bytes changed = fixture::makeBlock({.programId = 1, .layerAFirst = 8});
  const Bytes edit = fixture::makeEditBuffer({.layerBFirst = 8});
  const Bytes playlist = fixture::makeOtherMessage(0x5c, 325);
  session.open("in.syx", joined({unchanged, changed, playlist, edit}));
  ASSERT_TRUE(has(session.run({"-f", "U8", "-t", "U12"}), R"({"status":0,)"));
  EXPECT_EQ(session.sendPlan(false),
            R"({"spans":[[4690,4690,0],[9705,4688,1]],"places":[)"
            R"({"bytes":[240,1,48,5,0,1,247],"location":"U1 P2","kind":"program"},)"
            R"({"bytes":[240,1,48,6,247],"location":"Edit buffer","kind":"editBuffer"}],)"
            R"("problem":""})");

  // The answers: the program as sent, but with a stray flag bit in the packed form that the
  // decoding drops (the last group has one data byte, so bit 1 of its flags stands for
  // none); the edit buffer as it was before, so not stored.
  Bytes stray = fixture::makeBlock({.programId = 1, .layerAFirst = 44});
  const std::size_t lastFlags = 6 + 585 * 8;
  stray[lastFlags] |= 0x02;
  session.startGathering();
  session.awaitAnswer(0);
  EXPECT_TRUE(has(session.take(stray), R"("answered":true)"));
  session.awaitAnswer(1);
  EXPECT_TRUE(has(session.take(edit), R"("answered":true)"));
  EXPECT_TRUE(session.verified(0));
  EXPECT_FALSE(session.verified(1));
  EXPECT_FALSE(session.verified(2));

  // Both places answered: the answers, in the order of the places, are the backup, and
  // putting it back plans both messages.
  ASSERT_TRUE(session.keepBackup());
  EXPECT_EQ(copied(session.backup()), joined({stray, edit}));
  EXPECT_TRUE(has(session.restorePlan(), R"({"spans":[[0,4690,0],[4690,4688,1]],)"));
  EXPECT_EQ(copied(session.planned()), joined({stray, edit}));

  // A place without an answer keeps the backup as it was.
  session.sendPlan(false);
  session.startGathering();
  session.awaitAnswer(0);
  session.take(changed);
  EXPECT_FALSE(session.keepBackup());
  EXPECT_EQ(copied(session.backup()), joined({stray, edit}));
}

TEST(Answers, OnlyAWholeMessageOfTheRightPlace) {
  const std::vector<page::Request> bank = page::requestsFor("U2");
  ASSERT_EQ(bank.size(), 128u);
  EXPECT_EQ(bank[4].location, "U2 P5");
  EXPECT_EQ(bank[4].bytes, (Bytes{0xF0, 0x01, 0x30, 0x05, 1, 4, 0xF7}));
  const Bytes answer = fixture::makeBlock({.bankId = 1, .programId = 4});
  EXPECT_TRUE(page::answers(bank[4], answer));
  EXPECT_FALSE(page::answers(bank[5], answer));
  EXPECT_FALSE(
      page::answers(bank[4], Bytes{0xF0, 0x01, 0x30, 0x02, 1, 4, 0xF7}));  // its start only
  const std::vector<page::Request> edit = page::requestsFor("Edit buffer");
  ASSERT_EQ(edit.size(), 1u);
  EXPECT_EQ(edit[0].location, "Edit buffer");
  EXPECT_TRUE(page::answers(edit[0], fixture::makeEditBuffer({})));
  EXPECT_FALSE(page::answers(edit[0], answer));
  EXPECT_TRUE(page::requestsFor("U5").empty());
}

TEST(Session, GatheringKeepsTheInstrumentsMessagesAndCountsTheOthers) {
  page::Session session;
  session.open("mine.syx", fixture::makeBlock({.layerAFirst = 8}));
  session.run({"-f", "U8", "-t", "U12"});

  // Nothing of the instrument came: the open file and its output stay.
  session.startGathering();
  const Bytes identityReply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x01, 0x30, 0x01, 0xF7};
  EXPECT_EQ(session.take(identityReply),
            R"({"kept":0,"bytes":0,"leftOut":1,"dropped":0,"full":false,"answered":false})");
  EXPECT_EQ(session.finishGathering(),
            R"({"kept":0,"name":"received.syx","closed":"","listing":null})");
  EXPECT_EQ(session.openName(), "mine.syx");
  EXPECT_EQ(copied(session.output()), fixture::makeBlock({.layerAFirst = 44}));

  // Two programs with another device's reply between them, in pieces.
  session.requestsJson("U1");
  session.startGathering();
  session.awaitAnswer(1);
  const Bytes first = fixture::makeBlock({.programId = 0});
  const Bytes second = fixture::makeBlock({.programId = 1});
  const Bytes sent = joined({first, identityReply, second});
  std::string state;
  for (std::size_t start = 0; start < sent.size(); start += 1000) {
    state = session.take(
        std::span(sent).subspan(start, std::min<std::size_t>(1000, sent.size() - start)));
  }
  EXPECT_EQ(state,
            R"({"kept":2,"bytes":9380,"leftOut":1,"dropped":0,"full":false,"answered":true})");
  const std::string finished = session.finishGathering();
  EXPECT_TRUE(has(finished,
                  R"({"kept":2,"name":"received.syx","closed":"mine.syx","listing":{"status":0,)"))
      << finished;
  EXPECT_EQ(session.openName(), "received.syx");
  EXPECT_EQ(copied(session.received()), joined({first, second}));
  EXPECT_TRUE(session.output().empty());
}

TEST(Session, AnAnswerCountsOnlyWhenWhole) {
  page::Session session;
  session.requestsJson("U1");
  session.startGathering();
  session.awaitAnswer(0);
  EXPECT_TRUE(has(session.take(Bytes{0xF0, 0x01, 0x30, 0x02, 0, 0, 0xF7}), R"("answered":false)"));
  EXPECT_TRUE(has(session.take(fixture::makeBlock({.programId = 1})), R"("answered":false)"));
  EXPECT_TRUE(has(session.take(fixture::makeBlock({})), R"("answered":true)"));
  session.awaitAnswer(1);  // the next request starts unanswered
  EXPECT_TRUE(has(session.take(Bytes{}), R"("answered":false)"));
}

}  // namespace
