#include "page/conversation.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "page/test_choices.h"
#include "program_fixture.h"

namespace {

using page::choices::renumbering;

using Bytes = std::vector<std::uint8_t>;
using instrument::Place;

// An instrument that stores every program at once and answers each request at once,
// unless it is silent; what the conversation said, in order.
struct Bench {
  page::Session session;
  page::Conversation conversation{session};
  std::map<std::pair<int, int>, Bytes> memory;  // bank and program; the edit buffer is -1
  bool silent = false;
  std::optional<std::size_t> stopAfterPrograms;  // the owner stops once so many are stored
  std::size_t programsStored = 0;
  instrument::Millis now = 0;
  std::vector<page::PageAction> said;

  void answer(const Bytes& request) {
    const bool program = request.size() == 7;
    const auto key = program ? std::pair(int{request[4]}, int{request[5]}) : std::pair(-1, -1);
    const auto found = memory.find(key);
    if (silent || found == memory.end()) return;
    conversation.received(now + 1, now + 1, found->second);
  }

  void store(const Bytes& message) {
    if (message.size() == 4690) memory[{message[4], message[5]}] = message;
    if (message.size() == 4688) memory[{-1, -1}] = message;
  }

  void run(const page::JobRequest& request) {
    ASSERT_TRUE(conversation.start(request, now));
    programsStored = 0;
    for (int turn = 0; turn < 100000; ++turn) {
      std::vector<page::PageAction> actions = conversation.takeActions();
      for (page::PageAction& action : actions) {
        if (const auto* send = std::get_if<instrument::Send>(&action)) {
          now = std::max(now, send->at);
          conversation.handed(now, send->id, now);
          if (send->bytes.size() <= 7) {
            answer(send->bytes);
          } else {
            store(send->bytes);
            if (stopAfterPrograms == ++programsStored) conversation.stop(now);
          }
        }
        said.push_back(std::move(action));
      }
      if (!conversation.running()) return;
      const auto wake = conversation.nextWake();
      if (wake) now = std::max(now, *wake);
      conversation.wake(now);
    }
    FAIL() << "the job never ended";
  }

  template <typename T>
  std::vector<T> all() const {
    std::vector<T> found;
    for (const auto& action : said) {
      if (const auto* wanted = std::get_if<T>(&action)) found.push_back(*wanted);
    }
    return found;
  }
};

page::JobRequest job(page::Job kind, std::string bank = "") {
  page::JobRequest request;
  request.job = kind;
  request.bank = std::move(bank);
  request.portName = "Prophet X In";
  request.localMillis = 1'797'379'200'000;
  return request;
}

// The instrument holds programs of its own at U1 P1 and P2, referring to U1.
void holdOwnPrograms(Bench& bench) {
  bench.memory[{0, 0}] = fixture::makeBlock({.programId = 0, .layerAFirst = 1});
  bench.memory[{0, 1}] = fixture::makeBlock({.programId = 1, .layerAFirst = 1});
}

// A file of two programs of U1 referring to U8, renumbered to U12.
void openAndRenumber(Bench& bench) {
  Bytes file = fixture::makeBlock({.programId = 0, .layerAFirst = 8});
  const Bytes second = fixture::makeBlock({.programId = 1, .layerAFirst = 8});
  file.insert(file.end(), second.begin(), second.end());
  bench.session.open("bank.syx", file);
  bench.session.run(renumbering("U8", "U12"));
}

TEST(Conversation, TheBackupInHandStaysUntilANewOneIsWhole) {
  Bench bench;
  holdOwnPrograms(bench);
  const auto before = bench.memory;
  openAndRenumber(bench);
  ASSERT_EQ(bench.conversation.askToSend(false, false, "Prophet X In").problem, "");
  bench.run(job(page::Job::send));
  ASSERT_EQ(bench.all<instrument::Finished>().back().text, "Verified 2 of 2 programs.");
  ASSERT_TRUE(bench.conversation.hasBackup());

  // The next send's backup fails: the backup in hand is still the one from before.
  bench.silent = true;
  ASSERT_EQ(bench.conversation.askToSend(false, false, "Prophet X In").problem, "");
  bench.run(job(page::Job::send));
  EXPECT_EQ(bench.all<instrument::Finished>().back().text,
            "Nothing was sent: the instrument did not answer the backup request for U1 P1.");
  EXPECT_EQ(bench.all<instrument::BackupReady>().size(), 1u);
  bench.silent = false;
  const page::Question restore = bench.conversation.askToRestore("Prophet X In");
  EXPECT_EQ(restore.question,
            "Put back on Prophet X In the 2 programs that these places held before 00:00:00, "
            "when this page first sent to them?");
  bench.run(job(page::Job::restore));
  EXPECT_EQ(bench.all<instrument::Finished>().back().text, "Verified 2 of 2 programs.");
  EXPECT_EQ(bench.memory, before);
}

// Send, stop half-way, send again, put back: the second backup was taken from a half-written
// instrument, and what is put back is what the places held before the first send.
TEST(Conversation, APutBackAfterSeveralSendsRestoresWhatWasThereBeforeTheFirst) {
  Bench bench;
  holdOwnPrograms(bench);
  const auto before = bench.memory;
  openAndRenumber(bench);
  bench.conversation.askToSend(false, false, "Port");
  bench.stopAfterPrograms = 1;
  bench.run(job(page::Job::send));
  ASSERT_EQ(bench.all<instrument::Finished>().back().text, "Stopped after 1 of 2 messages.");
  ASSERT_NE(bench.memory, before);
  bench.stopAfterPrograms.reset();
  bench.conversation.askToSend(false, false, "Port");
  page::JobRequest anHourLater = job(page::Job::send);
  anHourLater.localMillis += 3'600'000;
  bench.run(anHourLater);
  ASSERT_EQ(bench.all<instrument::Finished>().back().text, "Verified 2 of 2 programs.");
  // The second backup holds the half-written state; the originals are offered beside it,
  // named and timed by the first backup, an hour before the second:
  // after the stop, U1 P1 alone, and after the second send both places as they were.
  const auto backups = bench.all<instrument::BackupReady>();
  ASSERT_EQ(backups.size(), 2u);
  const auto originals = bench.all<page::OriginalsKept>();
  ASSERT_EQ(originals.size(), 2u);
  EXPECT_EQ(originals[0].bytes, Bytes(backups[0].bytes.begin(), backups[0].bytes.begin() + 4690));
  EXPECT_EQ(originals[1].bytes, backups[0].bytes);
  EXPECT_NE(originals[1].bytes, backups[1].bytes);
  EXPECT_EQ(backups[1].name, "backup-2026-12-16-010000.syx");
  EXPECT_EQ(originals[1].name, "originals-2026-12-16-000000.syx");

  EXPECT_EQ(bench.conversation.askToRestore("Port").question,
            "Put back on Port the 2 programs that these places held before 00:00:00, when this "
            "page first sent to them?");
  bench.run(job(page::Job::restore));
  EXPECT_EQ(bench.all<instrument::Finished>().back().text, "Verified 2 of 2 programs.");
  EXPECT_EQ(bench.memory, before);
}

// A place the stopped send never reached is backed up anew: what the owner stored there
// meanwhile is what is put back.
TEST(Conversation, APlaceNotReachedBeforeAStopIsBackedUpAnew) {
  Bench bench;
  holdOwnPrograms(bench);
  openAndRenumber(bench);
  auto before = bench.memory;
  bench.conversation.askToSend(false, false, "Port");
  bench.stopAfterPrograms = 1;
  bench.run(job(page::Job::send));
  bench.stopAfterPrograms.reset();
  bench.memory[{0, 1}] = fixture::makeBlock({.programId = 1, .layerAFirst = 3});  // the panel
  before[{0, 1}] = bench.memory[{0, 1}];
  bench.conversation.askToSend(false, false, "Port");
  bench.run(job(page::Job::send));
  bench.conversation.askToRestore("Port");
  bench.run(job(page::Job::restore));
  EXPECT_EQ(bench.all<instrument::Finished>().back().text, "Verified 2 of 2 programs.");
  EXPECT_EQ(bench.memory, before);
}

// A paced send writes without a backup: a later backup holds what it wrote, not what the
// places held before, and is not taken for that.
TEST(Conversation, WhatAPacedSendOverwroteIsNotTakenForWhatWasThere) {
  Bench bench;
  holdOwnPrograms(bench);
  openAndRenumber(bench);
  bench.conversation.askToSend(false, true, "Port");
  bench.run(job(page::Job::sendPaced));
  EXPECT_FALSE(bench.conversation.hasBackup());
  bench.conversation.askToSend(true, false, "Port");
  bench.run(job(page::Job::send));
  ASSERT_EQ(bench.all<instrument::BackupReady>().size(), 1u);
  EXPECT_FALSE(bench.conversation.hasBackup());
  EXPECT_EQ(bench.conversation.askToRestore("Port").problem, "There is no backup to put back.");
}

// A paced send stopped after U1 P1 wrote U1 P1 alone: the next send's backup holds what
// U1 P2 held before, and putting back restores it, U1 P1 being unknown.
TEST(Conversation, APacedSendStoppedHalfWayLeavesTheRestToTheNextBackup) {
  Bench bench;
  holdOwnPrograms(bench);
  const auto before = bench.memory;
  openAndRenumber(bench);
  bench.conversation.askToSend(false, true, "Port");
  bench.stopAfterPrograms = 1;
  bench.run(job(page::Job::sendPaced));
  ASSERT_EQ(bench.all<instrument::Finished>().back().text, "Stopped after 1 of 2 messages.");
  bench.stopAfterPrograms.reset();
  bench.conversation.askToSend(true, false, "Port");
  bench.run(job(page::Job::send));
  ASSERT_EQ(bench.all<instrument::Finished>().back().text, "Verified 2 of 2 programs.");
  ASSERT_TRUE(bench.conversation.hasBackup());
  EXPECT_EQ(bench.conversation.askToRestore("Port").question,
            "Put back on Port the 1 program that these places held before 00:00:00, when this "
            "page first sent to them?");
  bench.run(job(page::Job::restore));
  EXPECT_EQ(bench.memory.at({0, 1}), before.at({0, 1}));
  EXPECT_NE(bench.memory.at({0, 0}), before.at({0, 0}));
}

// The page hands its MIDI events over one at a time, late when its worker was held: each
// only delivers, and the engine is woken once they are in. A backup answer that came at
// 4,100 ms, within its wait, counts though it is delivered at 7,000 behind an active-sensing
// byte.
TEST(Conversation, AMidiEventIsDeliveredWithoutAWake) {
  Bench bench;
  holdOwnPrograms(bench);
  openAndRenumber(bench);
  bench.conversation.askToSend(false, false, "Port");
  ASSERT_TRUE(bench.conversation.start(job(page::Job::send), 0));
  std::vector<page::PageAction> actions = bench.conversation.takeActions();
  const auto* request = std::get_if<instrument::Send>(&actions.back());
  ASSERT_NE(request, nullptr);
  bench.conversation.handed(3000, request->id, 3000);  // the wait ends at 5,000
  bench.conversation.received(7000, 4000, std::vector<std::uint8_t>{0xFE});
  bench.conversation.received(7000, 4100, bench.memory.at({0, 0}));
  bench.conversation.wake(7000);
  actions = bench.conversation.takeActions();
  ASSERT_FALSE(actions.empty());
  for (const page::PageAction& action : actions) {
    EXPECT_FALSE(std::holds_alternative<instrument::Finished>(action))
        << std::get<instrument::Finished>(action).text;
  }
  const auto* next = std::get_if<instrument::Send>(&actions.back());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->bytes, instrument::requestFor({sysex::MessageKind::program, 0, 1}));
}

// The backup is among the page's actions before any program: the page offers its link
// before it hands the first program to the port.
TEST(Conversation, TheBackupComesBeforeAnyProgram) {
  Bench bench;
  holdOwnPrograms(bench);
  openAndRenumber(bench);
  bench.conversation.askToSend(false, false, "Port");
  bench.run(job(page::Job::send));
  ASSERT_EQ(bench.all<instrument::Finished>().back().text, "Verified 2 of 2 programs.");
  std::optional<std::size_t> backupAt;
  for (std::size_t index = 0; index < bench.said.size(); ++index) {
    if (std::holds_alternative<instrument::BackupReady>(bench.said[index])) backupAt = index;
    const auto* send = std::get_if<instrument::Send>(&bench.said[index]);
    if (send != nullptr && send->bytes.size() > 7) {
      ASSERT_TRUE(backupAt) << "a program before the backup";
    }
  }
}

// An empty pause field is no pause of the owner's: a send then keeps to the instrument's
// pace; anything else is read as the pause field always was.
TEST(Conversation, AnEmptyPauseFieldLeavesThePaceToTheInstrument) {
  EXPECT_EQ(page::Conversation::pauseChosen(""), std::nullopt);
  EXPECT_EQ(page::Conversation::pauseChosen(" \t"), std::nullopt);
  EXPECT_EQ(page::Conversation::pauseChosen("250"), 250);
  EXPECT_EQ(page::Conversation::pauseChosen("5000"), 2000);
  EXPECT_EQ(page::Conversation::pauseChosen("none"), instrument::kDefaultPauseMs);
}

TEST(Conversation, ABackupIsPutBackPacedOnlyWhenAnswersCannotCome) {
  Bench bench;
  holdOwnPrograms(bench);
  const auto before = bench.memory;
  openAndRenumber(bench);
  bench.conversation.askToSend(false, false, "Port");
  bench.run(job(page::Job::send));
  ASSERT_NE(bench.memory, before);
  // The question asked for putting it back goes with either job, a send only with its own.
  bench.conversation.askToRestore("Port");
  EXPECT_FALSE(bench.conversation.start(job(page::Job::send), bench.now));
  bench.conversation.askToRestore("Port");
  bench.run(job(page::Job::sendPaced));
  EXPECT_EQ(bench.all<instrument::Finished>().back().text, "Sent 2 messages to Prophet X In.");
  EXPECT_EQ(bench.memory, before);
}

TEST(Conversation, ASendWithoutBackupOverTheBackupsPlacesSaysSo) {
  Bench bench;
  bench.memory[{0, 0}] = fixture::makeBlock({.programId = 0});
  bench.memory[{0, 1}] = fixture::makeBlock({.programId = 1});
  openAndRenumber(bench);
  EXPECT_EQ(bench.conversation.askToSend(false, true, "Port").question,
            "Send 2 messages to Port? Each program replaces the one stored at its place on the "
            "instrument.");
  bench.conversation.askToSend(false, false, "Port");
  bench.run(job(page::Job::send));
  EXPECT_EQ(bench.conversation.askToSend(false, true, "Port").question,
            "Send 2 messages to Port? Each program replaces the one stored at its place on the "
            "instrument. This send makes no backup: the backup the page holds keeps what was "
            "at U1 P1-P2 before the earlier send, not what this one overwrites.");
}

TEST(Conversation, WhatAFetchBroughtBecomesTheOpenFile) {
  Bench bench;
  bench.session.open("mine.syx", fixture::makeBlock({}));
  bench.memory[{-1, -1}] = fixture::makeEditBuffer({.layerAFirst = 8});
  bench.run(job(page::Job::fetch, "Edit buffer"));
  const auto opened = bench.all<page::Opened>();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].bytes, fixture::makeEditBuffer({.layerAFirst = 8}));
  EXPECT_EQ(opened[0].received.closed, "mine.syx");
  EXPECT_EQ(opened[0].received.listing.status, 0);
  ASSERT_EQ(opened[0].received.listing.presets.size(), 1u);
  EXPECT_EQ(opened[0].received.listing.presets[0].location, "Edit buffer");
  EXPECT_EQ(bench.session.openName(), "received.syx");
  EXPECT_EQ(bench.all<instrument::Finished>().back().text, "Received the edit buffer.");

  // Nothing came: the open file stays, and the page says so after the last line.
  bench.silent = true;
  bench.run(job(page::Job::fetch, "U2"));
  ASSERT_TRUE(std::holds_alternative<page::NothingArrived>(bench.said.back()));
  EXPECT_EQ(std::get<page::NothingArrived>(bench.said.back()).text,
            "Nothing arrived from the instrument; received.syx is still open.");
  EXPECT_EQ(bench.session.openName(), "received.syx");
}

// A fetch takes places as the tool names them; one that missed some offers them, named so,
// and that text fetches them as it stands. A text that names no place starts nothing.
TEST(Conversation, AFetchThatMissedPlacesOffersThemAsTheToolNamesThem) {
  Bench bench;
  for (const int program : {0, 1, 3, 4, 9}) {
    bench.memory[{0, program}] =
        fixture::makeBlock({.programId = static_cast<std::uint8_t>(program)});
  }
  bench.run(job(page::Job::fetch, "U1 P1-P5, U1 P10, U1 P12"));
  EXPECT_EQ(bench.all<instrument::Finished>().back().text,
            "Received 5 of 7 programs. Missing: U1 P3, U1 P12");
  const auto missing = bench.all<page::MissingPlaces>();
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].places, "U1 P3, U1 P12");
  // Offered before the last line, which ends the job on the page.
  EXPECT_TRUE(std::holds_alternative<page::MissingPlaces>(bench.said[bench.said.size() - 2]));

  bench.memory[{0, 2}] = fixture::makeBlock({.programId = 2});
  bench.memory[{0, 11}] = fixture::makeBlock({.programId = 11});
  bench.said.clear();
  bench.run(job(page::Job::fetch, missing[0].places));
  EXPECT_EQ(bench.all<instrument::Finished>().back().text, "Received 2 of 2 programs.");
  EXPECT_TRUE(bench.all<page::MissingPlaces>().empty());
  const auto opened = bench.all<page::Opened>();
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(opened[0].received.listing.presets.size(), 2u);
  EXPECT_EQ(opened[0].received.listing.presets[1].location, "U1 P12");

  for (const char* refused : {"U1 P0", "U1, U1", "every bank", ""}) {
    EXPECT_FALSE(bench.conversation.start(job(page::Job::fetch, refused), bench.now)) << refused;
    EXPECT_FALSE(bench.conversation.running()) << refused;
  }
}

}  // namespace
