#include "page/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/answers.h"
#include "page/test_choices.h"
#include "program_fixture.h"

namespace {

using page::choices::mapping;
using page::choices::renumbering;

using Bytes = std::vector<std::uint8_t>;

Bytes copied(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// A listing as the page reads it, to compare two listings whole.
std::string answers(const page::Listing& listing) { return page::listingJson(listing); }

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
    const page::Listing listing = session.open("in.syx", c.file);
    EXPECT_EQ(listing.from, c.from);
    EXPECT_EQ(listing.to, c.to);
  }
}

TEST(Session, ListingGivesRecordsGroupsAndTheGroupsLine) {
  page::Session session;
  const page::Listing listing = session.open("in.syx", fixture::makeBlock({.bankId = 1,
                                                                           .programId = 4,
                                                                           .layerAFirst = 8,
                                                                           .layerASecond = 70,
                                                                           .layerAName = "Pad",
                                                                           .layerBName = "B"}));
  EXPECT_EQ(listing.status, 0);
  ASSERT_EQ(listing.presets.size(), 1u);
  const PresetEntry& preset = listing.presets[0];
  EXPECT_EQ(preset.location, "U2 P5");
  EXPECT_EQ(preset.layers[0].name, "Pad                 ");
  EXPECT_EQ(preset.layers[0].references, (std::array<std::string, 2>{"U8", "code 70"}));
  EXPECT_EQ(preset.layers[1].references, (std::array<std::string, 2>{"Factory", "Factory"}));
  ASSERT_EQ(listing.groups.size(), 65u);
  EXPECT_EQ(listing.groups[0], (page::GroupUse{"Factory", 1}));
  EXPECT_EQ(listing.groups[8], (page::GroupUse{"U8", 1}));
  EXPECT_EQ(listing.groups[64], (page::GroupUse{"A32", 0}));
  EXPECT_EQ(listing.groupsLine,
            "Sample groups referenced: Factory in 1 presets, U8 in 1 presets, code 70 in 1 "
            "presets.");
  EXPECT_EQ(listing.messages, "");
}

TEST(Session, ListingOfABadFileHasItsErrorAndThePresetsBeforeIt) {
  page::Session session;
  Bytes file = fixture::joined({fixture::makeBlock({.layerAFirst = 8}), fixture::makeBlock({})});
  file.resize(4690 + 1000);
  const page::Listing listing = session.open("cut.syx", file);
  EXPECT_EQ(listing.status, 1);
  ASSERT_EQ(listing.presets.size(), 1u);
  EXPECT_EQ(listing.presets[0].layers[0].references[0], "U8");
  EXPECT_EQ(listing.groupsLine, "");
  EXPECT_EQ(listing.messages,
            "WARNING: length not a multiple of Prophet X/XL Program Data blocks. Continuing to "
            "try.\nERROR: Program Data block cut short after 1000 of 4690 bytes.\n");
}

// A program cut inside, its F7 kept, and the next one right behind it: the page lists and
// plans it as the command line does, never as one program made up of the two.
TEST(Session, AProgramCutInsideIsAnErrorForTheListingTheRunAndTheSend) {
  Bytes file = fixture::joined({fixture::makeBlock({.layerAFirst = 8}),
                                fixture::makeBlock({.programId = 1, .layerAFirst = 8}),
                                fixture::makeBlock({.programId = 2, .layerAFirst = 8})});
  file.erase(file.begin() + 4690 + 4364, file.begin() + 4690 + 4689);
  const std::string error = "ERROR: Program Data block cut short after 4365 of 4690 bytes.\n";
  page::Session session;
  const page::Listing listing = session.open("cut.syx", file);
  EXPECT_EQ(listing.status, 1);
  EXPECT_EQ(listing.presets.size(), 1u);
  EXPECT_TRUE(listing.messages.ends_with(error)) << listing.messages;
  const page::RunResult run = session.run(renumbering("U8", "U12"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Renumbering sample groups from U8 to U12 referenced in: cut.syx\n"
            "    CHANGED: U1 P1: LayerA: Layer A name         \n");
  EXPECT_TRUE(run.err.ends_with(error)) << run.err;
  EXPECT_EQ(page::planOfBackup(file).problem,
            "Program Data block cut short after 4365 of 4690 bytes.");
}

TEST(Session, RunsOnTheOpenFileAndKeepsItForTheNextRun) {
  page::Session session;
  session.open("in.syx", fixture::makeBlock({.layerAFirst = 8}));
  page::RunResult run = session.run(renumbering("U8", "U12"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, 74),
            "Renumbering sample groups from U8 to U12 referenced in: in.syx\n    CHANGED");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.changed);
  EXPECT_TRUE(run.offered);
  EXPECT_EQ(run.outputName, "in-renumbered.syx");
  EXPECT_EQ(copied(session.output()), fixture::makeBlock({.layerAFirst = 44}));

  // The same file again: the output of the run before does not stand in the way. A run
  // that changed nothing made its file all the same, as the command line does.
  run = session.run(renumbering("U5", "U12"));
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(run.changed);
  EXPECT_TRUE(run.offered);
  EXPECT_EQ(copied(session.output()), fixture::makeBlock({.layerAFirst = 8}));
  run = session.run(renumbering("U8", "U8"));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.offered);
  EXPECT_TRUE(session.output().empty());
  EXPECT_EQ(session.run(mapping("U8=U2,U2=U8")).status, 0);
  // Written where the first run's output was: the same bytes as a run on its own.
  page::Session alone;
  alone.open("in.syx", fixture::makeBlock({.layerAFirst = 8}));
  alone.run(mapping("U8=U2,U2=U8"));
  EXPECT_EQ(copied(session.output()), copied(alone.output()));
}

TEST(Session, ARunGoesThroughTheCommandLinesChecksAndSaysWhatItSays) {
  page::Session session;
  session.open("in.syx", fixture::makeBlock({.layerAFirst = 8}));
  const page::RunResult same = session.run(renumbering("U8", "U8"));
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err, "ERROR: -f and -t sample group numbers are the same, SKIPPING.\n");
  // A map is read as the command line reads it: its message, then the usage text.
  const page::RunResult badMap = session.run(mapping("U8=U8"));
  EXPECT_EQ(badMap.status, 2);
  EXPECT_EQ(badMap.out.rfind("sgrenum: Version 0.3", 0), 0u) << badMap.out;
  EXPECT_EQ(badMap.err.rfind("invalid value \"U8=U8\" for flag -map: U8=U8 maps a group to "
                             "itself\nUsage: sgrenum ",
                             0),
            0u)
      << badMap.err;
}

// The presets of a listing handed over in parts: the size of each part, and the listing.
struct PartedListing {
  std::vector<std::size_t> parts;
  page::Listing listing;
};

PartedListing openInParts(page::Session& session, const Bytes& file) {
  PartedListing opened;
  opened.listing = session.open("in.syx", file, [&](std::span<const PresetEntry> presets) {
    opened.parts.push_back(presets.size());
  });
  return opened;
}

TEST(Session, HandsTheListingOverInPartsAndKeepsThemWhenItFails) {
  const Bytes block = fixture::makeBlock({.layerAFirst = 8});
  page::Session session;
  PartedListing whole =
      openInParts(session, fixture::repeated(block, 2 * page::kPresetsPerPart + 500));
  EXPECT_EQ(whole.parts, (std::vector<std::size_t>{page::kPresetsPerPart, page::kPresetsPerPart}));
  EXPECT_EQ(whole.listing.presetsBefore, 2000U);
  EXPECT_EQ(whole.listing.presets.size(), 500U);
  EXPECT_EQ(whole.listing.groups[8], (page::GroupUse{"U8", 2500}));

  // Exactly one part's worth: nothing is left for the listing itself.
  PartedListing exact = openInParts(session, fixture::repeated(block, page::kPresetsPerPart));
  EXPECT_EQ(exact.parts.size(), 1U);
  EXPECT_EQ(exact.listing.status, 0);
  EXPECT_TRUE(exact.listing.presets.empty());
  EXPECT_EQ(exact.listing.presetsBefore, 1000U);

  // Cut short after a part was handed over: the presets before the error, as -l lists
  // them, and its error.
  Bytes cut = fixture::repeated(block, page::kPresetsPerPart + 10);
  cut.resize(cut.size() - 100);
  PartedListing failed = openInParts(session, cut);
  EXPECT_EQ(failed.parts.size(), 1U);
  EXPECT_EQ(failed.listing.status, 1);
  EXPECT_EQ(failed.listing.presetsBefore, 1000U);
  EXPECT_EQ(failed.listing.presets.size(), 9U);
  EXPECT_NE(failed.listing.messages.find("ERROR: Program Data block cut short"), std::string::npos);
}

// Each message of a plan and the place it overwrites, by its location ("" for none).
std::vector<std::pair<Bytes, std::string>> messagesOf(const instrument::Plan& plan) {
  std::vector<std::pair<Bytes, std::string>> messages;
  for (const instrument::PlannedMessage& message : plan.messages) {
    messages.emplace_back(message.bytes,
                          message.place ? instrument::locationOf(plan.places[*message.place]) : "");
  }
  return messages;
}

TEST(Session, AFileKeptElsewhereListsRunsAndPlansAsOneHeldHere) {
  const Bytes file = fixture::joined({fixture::makeBlock({.layerAFirst = 8}),
                                      fixture::makeBlock({}), fixture::makeOtherMessage(0x5c, 40),
                                      fixture::makeBlock({.programId = 2, .layerBSecond = 8})});
  page::Session held;
  page::Session elsewhere;
  std::size_t reads = 0;
  const page::Listing listing = elsewhere.openElsewhere(
      "in.syx", file.size(), [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        ++reads;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(),
                    buffer.begin());
      });
  EXPECT_GT(reads, 0U);
  EXPECT_EQ(answers(listing), answers(held.open("in.syx", file)));
  elsewhere.prepareRun();
  for (const page::RunChoice& choice : {renumbering("U8", "U12"), mapping("U8=U2,Factory=U8")}) {
    EXPECT_EQ(page::runJson(elsewhere.run(choice)), page::runJson(held.run(choice)));
    EXPECT_EQ(copied(elsewhere.output()), copied(held.output()));
    // Only the changed presets: the input is read beside the output.
    EXPECT_EQ(messagesOf(elsewhere.sendPlan(false)), messagesOf(held.sendPlan(false)));
  }
}

TEST(Session, PlansEveryMessageOrOnlyTheChangedPresets) {
  const Bytes unchanged = fixture::makeBlock({.programId = 0, .layerAFirst = 2});
  const Bytes changed = fixture::makeBlock({.programId = 1, .layerAFirst = 8});
  const Bytes edit = fixture::makeEditBuffer({.layerBFirst = 8});
  const Bytes playlist = fixture::makeOtherMessage(0x5c, 325);
  page::Session session;
  session.open("in.syx", fixture::joined({unchanged, changed, playlist, edit}));
  ASSERT_EQ(session.run(renumbering("U8", "U12")).status, 0);
  const Bytes renumbered = fixture::makeBlock({.programId = 1, .layerAFirst = 44});
  const Bytes editRenumbered = fixture::makeEditBuffer({.layerBFirst = 44});
  using Planned = std::vector<std::pair<Bytes, std::string>>;
  EXPECT_EQ(messagesOf(session.sendPlan(false)),
            (Planned{{renumbered, "U1 P2"}, {editRenumbered, "Edit buffer"}}));
  EXPECT_EQ(messagesOf(session.sendPlan(true)), (Planned{{unchanged, "U1 P1"},
                                                         {renumbered, "U1 P2"},
                                                         {playlist, ""},
                                                         {editRenumbered, "Edit buffer"}}));
  // The backup is put back message by message, each to its place.
  EXPECT_EQ(messagesOf(page::planOfBackup(fixture::joined({unchanged, edit}))),
            (Planned{{unchanged, "U1 P1"}, {edit, "Edit buffer"}}));
}

// The header bytes of a program as Web MIDI would see them.
Bytes withHeader(Bytes block, std::uint8_t bankId, std::uint8_t programId) {
  block[4] = bankId;
  block[5] = programId;
  return block;
}

TEST(Session, PlansNothingThatMidiCannotCarryNumberedAmongAllTheMessages) {
  const Bytes program = fixture::makeBlock({.layerAFirst = 8});
  const Bytes unchanged = fixture::makeBlock({.programId = 9});
  const std::pair<Bytes, const char*> cases[] = {
      // Bytes of 0x80 and above in a header read and renumber, but cannot go over MIDI.
      {fixture::joined({withHeader(program, 0x85, 0xF8), program}),
       "Message 1 of 2 (A2 P249) holds a byte of 0x80 or above, which MIDI cannot carry "
       "inside a SysEx message: nothing was sent."},
      // The unchanged presets before it, which are not sent, still count.
      {fixture::joined({unchanged, unchanged, withHeader(program, 0, 0xFE)}),
       "Message 3 of 3 (U1 P255) holds a byte of 0x80 or above, which MIDI cannot carry "
       "inside a SysEx message: nothing was sent."},
      {fixture::joined({unchanged, withHeader(program, 12, 0)}),
       "Message 2 of 2 is for bank id 12, which the instrument does not have: nothing was "
       "sent."},
  };
  for (const auto& [file, problem] : cases) {
    page::Session session;
    session.open("in.syx", file);
    ASSERT_EQ(session.run(renumbering("U8", "U12")).status, 0);
    const instrument::Plan plan = session.sendPlan(false);
    EXPECT_EQ(plan.problem, problem);
    EXPECT_TRUE(plan.messages.empty());
  }
}

}  // namespace

namespace {

fixture::ProgramRecipe strings(std::uint8_t group, std::uint8_t number) {
  fixture::ProgramRecipe recipe;
  recipe.layerAFirst = group;
  recipe.instrumentBytes = {{35, number}, {36, 13}};  // Strings
  recipe.layerAName = "Strings";
  return recipe;
}

}  // namespace

TEST(Session, ChosenLibrariesNameTheInstrumentsAndAreFollowedByName) {
  page::Session session;
  page::LibraryChoice was = session.chooseLibrary(
      page::LibraryRole::was, {"old/u07/14 Strings/Cello.zip", "old/u08/14 Strings/Arco.zip"});
  EXPECT_EQ(was.problem, "");
  EXPECT_EQ(was.root, "old");
  EXPECT_EQ(was.instruments, 2u);
  EXPECT_FALSE(was.listing);  // no file open yet

  session.open("in.syx", fixture::makeBlock(strings(41, 0)));
  EXPECT_FALSE(session.followByName().changed);  // no library installed now yet
  // With a file open too, the library the programs were made with lists nothing again: the
  // table names what plays now. What its folder holds beside the library is named.
  was = session.chooseLibrary(page::LibraryRole::was,
                              {"old/u07/14 Strings/Cello.zip", "old/u08/14 Strings/Arco.zip",
                               "old/u08/Read me.txt", "old/.hidden"});
  EXPECT_FALSE(was.listing);
  EXPECT_EQ(was.notes,
            "NOTE: Library old: u08/Read me.txt is not part of a library: passed over.\n");
  page::LibraryChoice now = session.chooseLibrary(
      page::LibraryRole::now, {"new/u07/14 Strings/Arco.zip", "new/u07/14 Strings/Cello.zip"});
  ASSERT_TRUE(now.listing);
  const PresetEntry& preset = now.listing->presets.at(0);
  EXPECT_TRUE(preset.named);
  EXPECT_EQ(preset.layers[0].instruments[0], "");  // new holds nothing at U9 Strings 0
  // Where the library has no instrument, the page shows the category and the number.
  EXPECT_NE(page::presetsJson(now.listing->presets)
                .find(R"j("instruments":["Strings 0 (not in the library)",)j"),
            std::string::npos);

  page::RunResult run = session.followByName();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Renumbering instruments by name from library old to library new referenced in: "
            "in.syx\n"
            "    MOVED: U8 Strings 0 to U8 Strings 1: Cello\n"
            "    MOVED: U9 Strings 0 to U8 Strings 0: Arco\n"
            "    CHANGED: U1 P1: LayerA: Strings              \n"
            "Updated 1 presets out of 1 found in .syx file.\n"
            "New SysEx filename: in-renumbered.syx\n");
  EXPECT_TRUE(run.changed);
  EXPECT_EQ(copied(session.output()), fixture::makeBlock(strings(8, 0)));

  // A library that cannot be read leaves none of its role: the names go.
  page::LibraryChoice bad =
      session.chooseLibrary(page::LibraryRole::now, {"bad/u32/14 Strings/Arco.zip"});
  EXPECT_EQ(bad.problem,
            "ERROR: Not a sample group folder: bad/u32 (the groups are f00, u00-u31 and "
            "p00-p31).\n");
  ASSERT_TRUE(bad.listing);
  EXPECT_FALSE(bad.listing->presets.at(0).named);
  EXPECT_EQ(session.followByName().status, 1);
}
