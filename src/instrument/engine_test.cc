#include "instrument/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "program_fixture.h"
#include "simulated_instrument.h"

namespace {

using instrument::Engine;
using instrument::Finished;
using instrument::Place;
using simulation::Bytes;
using simulation::Faults;
using simulation::World;

Place program(std::uint8_t bank, std::uint8_t number) {
  return {sysex::MessageKind::program, bank, number};
}

instrument::Settings settings(instrument::Millis pause = 100) {
  instrument::Settings chosen;
  chosen.pause = pause;
  chosen.portName = "Prophet X In";
  return chosen;
}

// A plan of new programs for `places`, made as the page makes one.
instrument::Plan planFor(const std::vector<Place>& places) {
  instrument::PlanBuilder builder;
  std::uint32_t seed = 100;
  for (const Place& place : places) {
    const Bytes bytes = simulation::programFor(place, seed++);
    sysex::Message message;
    message.kind = place.kind;
    message.block.header = {sysex::kProphetProgramData, place.bankId, place.programId};
    builder.add(bytes, message, true);
  }
  return builder.finish(true);
}

template <typename T>
std::vector<T> all(const World& world) {
  std::vector<T> found;
  for (const auto& action : world.actions()) {
    if (const auto* wanted = std::get_if<T>(&action)) found.push_back(*wanted);
  }
  return found;
}

std::string lastText(const World& world) { return all<Finished>(world).back().text; }

std::size_t programsHanded(const World& world) {
  std::size_t count = 0;
  for (const auto& handed : world.handed()) count += handed.bytes.size() > 7;
  return count;
}

std::vector<Place> bank(std::uint8_t id, unsigned count) {
  std::vector<Place> places;
  for (unsigned number = 0; number < count; ++number) {
    places.push_back(program(id, static_cast<std::uint8_t>(number)));
  }
  return places;
}

TEST(Engine, ALateReadBackStillCountsAndIsNotResent) {
  Faults faults;
  faults.latePercent = 100;  // every answer after the two seconds' wait
  World world(1, faults, false);
  const auto places = bank(0, 3);
  Engine engine = Engine::send(planFor(places), settings());
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Verified 3 of 3 programs.");
  // The last place's answer comes after its round has ended, and it is sent once more; the
  // others, whose late answers came before, are not.
  EXPECT_EQ(programsHanded(world), 4u) << "a program read back as stored was sent again";
}

// U1 P2 already held the program sent there when it was backed up; a second copy of the
// backup's answer comes after the delivery, while U1 P1 is read back first, and the
// instrument never kept the message (another program is stored there meanwhile). Only an
// answer to a read-back request tells what the place holds since the delivery.
TEST(Engine, ADoubledBackupAnswerAfterTheDeliveryIsNoReadBack) {
  const instrument::Plan plan = planFor({program(0, 0), program(0, 1)});
  const Bytes first = plan.messages[0].bytes;
  const Bytes second = plan.messages[1].bytes;
  const Bytes other = simulation::programFor(program(0, 1), 7);
  Engine engine = Engine::send(plan, settings());
  engine.start(0);
  std::vector<std::pair<instrument::Millis, Bytes>> answers;  // still to come
  std::size_t requests = 0;
  bool secondDelivered = false;
  instrument::Millis now = 0;
  std::string end;
  for (int steps = 0; steps < 1000 && end.empty(); ++steps) {
    for (const instrument::Action& action : engine.takeActions()) {
      if (const auto* finished = std::get_if<Finished>(&action)) end = finished->text;
      const auto* send = std::get_if<instrument::Send>(&action);
      if (!send) continue;
      if (send->bytes == second && !secondDelivered) {
        secondDelivered = true;
        answers.emplace_back(send->at + 1, second);  // the backup's answer once more
      } else if (send->bytes.size() == 7) {
        // The backup (two requests), then the read-back: U1 P1 holds what was sent, U1 P2
        // another program.
        const bool askedForFirst = requests % 2 == 0;
        const bool backup = requests++ < 2;
        answers.emplace_back(send->at + 5, askedForFirst ? first : backup ? second : other);
      }
    }
    std::sort(answers.begin(), answers.end());
    const std::optional<instrument::Millis> wake = engine.nextWake();
    if (!answers.empty() && (!wake || answers.front().first <= *wake)) {
      now = std::max(now, answers.front().first);
      engine.received(now, answers.front().second);
      answers.erase(answers.begin());
    } else if (wake) {
      now = std::max(now, *wake);
      engine.wake(now);
    }
  }
  EXPECT_EQ(end, "Verified 1 of 2 programs. Not stored: U1 P2.");
}

TEST(Engine, ResendRoundsWaitAtLeastTheirShortestPauseWhenThePauseIsZero) {
  Faults faults;
  faults.storeMs = 150;  // busier than a pause of 0, and of the first resend round's 200 ms
  World world(2, faults, false);
  Engine engine = Engine::send(planFor(bank(1, 4)), settings(0));
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Verified 4 of 4 programs.");
}

TEST(Engine, TheReadBackStartsAPauseAfterTheLastDelivery) {
  for (const bool cable : {false, true}) {
    World world(3, Faults{}, cable);
    instrument::Settings chosen = settings(100);
    chosen.cable = cable;
    Engine engine = Engine::send(planFor(bank(2, 2)), chosen);
    ASSERT_TRUE(world.run(engine, std::nullopt));
    const auto& handed = world.handed();
    // backup, backup, program, program, read-back, read-back
    ASSERT_EQ(handed.size(), 6u);
    const instrument::Millis cableTime = cable ? 1501 : 0;
    EXPECT_GE(handed[3].at - handed[2].at, 100 + cableTime);
    EXPECT_GE(handed[4].at - handed[3].at, 100 + cableTime) << "cable " << cable;
    // Each goes to the port ten milliseconds before it is due, as the messages do.
    EXPECT_EQ(handed[4].at - handed[4].handedAt, instrument::kHandOverAheadMs);
  }
}

TEST(Engine, AFailureInEachPhaseEndsTheJobAndSaysWhatHappened) {
  struct Case {
    std::size_t failingSend;  // 0 and 1: the backup; 2 and 3: the programs; 4: a read-back
    const char* text;
  };
  const Case cases[] = {
      {0, "Nothing was sent: The MIDI device refused the message"},
      {3, "Sending stopped after 1 of 2 messages: The MIDI device refused the message"},
      {4, "Reading back stopped (0 of 2 programs verified): The MIDI device refused the message"},
  };
  for (const Case& each : cases) {
    Faults faults;
    faults.failingSend = each.failingSend;
    World world(4, faults, false);
    Engine engine = Engine::send(planFor(bank(3, 2)), settings());
    ASSERT_TRUE(world.run(engine, std::nullopt)) << each.text;
    EXPECT_EQ(lastText(world), each.text);
    EXPECT_EQ(all<Finished>(world).back().outcome, instrument::Outcome::failed);
  }
  Faults lost;
  lost.portLostAt = 1;
  World world(5, lost, false);
  Engine engine = Engine::send(planFor(bank(3, 2)), settings());
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Nothing was sent: Prophet X In was disconnected.");
}

TEST(Engine, AStopInEachPhaseSaysHowFarTheSendCame) {
  struct Case {
    instrument::Millis stopAt;
    const char* text;
  };
  // Answers take 1-2 ms: the backup ends at about 4 ms, the programs go at 4 and 104, the
  // read-back starts at 204.
  const Case cases[] = {
      {1, "Stopped before sending: nothing was sent."},
      {50, "Stopped after 1 of 2 messages."},
      {150, "Stopped while reading back: 0 of 2 programs verified."},
  };
  for (const Case& each : cases) {
    World world(6, Faults{}, false);
    Engine engine = Engine::send(planFor(bank(4, 2)), settings());
    ASSERT_TRUE(world.run(engine, each.stopAt));
    EXPECT_EQ(lastText(world), each.text);
    EXPECT_EQ(world.handedAfterEnd(), 0u);
  }
}

TEST(Engine, AStopAfterSendsThePortNeverTookCountsOnlyThoseHandedOver) {
  World world(7, Faults{}, false);
  Engine engine = Engine::sendPaced(planFor(bank(5, 3)), settings(0));
  engine.start(0);
  const auto actions = engine.takeActions();
  std::vector<std::uint64_t> sends;
  for (const auto& action : actions) {
    if (const auto* send = std::get_if<instrument::Send>(&action)) sends.push_back(send->id);
  }
  // With a pause of 0 all three are due at once; the driver handed over the first only.
  ASSERT_EQ(sends.size(), 1u) << "the engine hands over one a wake";
  engine.stop(1, sends.front());
  const auto end = engine.takeActions();
  ASSERT_TRUE(std::holds_alternative<Finished>(end.back()));
  EXPECT_EQ(std::get<Finished>(end.back()).text, "Stopped after 1 of 3 messages.");
}

TEST(Engine, AFetchCountsEachPlaceOnceAndKeepsNothingCutOrDoubled) {
  Faults faults;
  faults.twicePercent = 100;
  faults.piece = 100;
  faults.realTime = true;
  World world(8, faults, false);
  Engine engine = Engine::fetch(bank(0, 4), settings());
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Received 4 of 4 programs.");
  const auto received = all<instrument::Received>(world);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes.size(), 4u * 4690);

  Faults cut;
  cut.cutPercent = 100;
  World cutWorld(9, cut, false);
  Engine cutEngine = Engine::fetch(bank(0, 2), settings());
  ASSERT_TRUE(cutWorld.run(cutEngine, std::nullopt));
  EXPECT_EQ(lastText(cutWorld), instrument::notAnsweringText());
  EXPECT_TRUE(all<instrument::Received>(cutWorld).empty());
}

TEST(Engine, APartlyAnsweredBankIsReportedWithItsMissingPlaces) {
  Faults faults;
  for (unsigned number = 100; number < 128; ++number)
    faults.silent.push_back(program(0, static_cast<std::uint8_t>(number)));
  World world(10, faults, false);
  Engine engine = Engine::fetch(bank(0, 128), settings());
  ASSERT_TRUE(world.run(engine, std::nullopt));
  std::string want = "Received 100 of 128 programs. Missing: U1 P101";
  for (unsigned number = 102; number <= 128; ++number) want += ", U1 P" + std::to_string(number);
  EXPECT_EQ(lastText(world), want);
  // Three unanswered in a row end the bank.
  std::size_t requests = world.handed().size();
  EXPECT_EQ(requests, 103u);
}

TEST(Engine, ABankThatGaveNothingIsNamedOnceAmongOthers) {
  Faults faults;
  faults.silent = bank(1, 3);
  World world(11, faults, false);
  auto places = bank(0, 2);
  for (const Place& place : bank(1, 3)) places.push_back(place);
  Engine engine = Engine::fetch(places, settings());
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Received 2 of 5 programs. Missing: U2");
}

// The whole instrument, as the page's "Every bank" asks for it: a silent bank is given up
// after three unanswered requests and named once, and the fetch goes on with the next.
TEST(Engine, EveryBankIsFetchedAndASilentOneEndsOnlyItself) {
  const std::vector<Place> every = instrument::placesOf("Every bank");
  ASSERT_EQ(every.size(), 1536u);
  EXPECT_EQ(every.front(), program(0, 0));
  EXPECT_EQ(every.back(), program(11, 127));
  Faults faults;
  faults.silent = bank(5, 128);             // F2
  faults.silent.push_back(program(10, 4));  // A3 P5
  World world(12, faults, false);
  Engine engine = Engine::fetch(every, settings());
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Received 1407 of 1536 programs. Missing: F2, A3 P5");
  std::size_t requestsOfF2 = 0;
  for (const auto& handed : world.handed()) {
    requestsOfF2 += handed.bytes.size() == 7 && handed.bytes[4] == 5;
  }
  EXPECT_EQ(requestsOfF2, instrument::kUnansweredInARow);
}

TEST(Engine, AFetchCanBeStoppedAndKeepsWhatCame) {
  Faults faults;
  faults.latencyMs = 100;
  World world(12, faults, false);
  Engine engine = Engine::fetch(bank(2, 10), settings());
  ASSERT_TRUE(world.run(engine, 450));
  ASSERT_EQ(all<instrument::Received>(world).size(), 1u);
  const std::size_t came = all<instrument::Received>(world)[0].bytes.size() / 4690;
  EXPECT_GT(came, 0u);
  EXPECT_EQ(lastText(world), "Stopped: received " + std::to_string(came) + " of 10 programs.");
  EXPECT_EQ(world.handedAfterEnd(), 0u);
}

TEST(Engine, ARecordingKeepsWholeMessagesAndCountsCutOnesAsBroken) {
  World world(13, Faults{}, false);
  const Bytes whole = simulation::programFor(program(0, 4), 1);
  Bytes cut(whole.begin(), whole.begin() + 7);
  cut.back() = 0xF7;
  const Bytes other = fixture::makeOtherMessage(0x5C, 325);
  world.dumpUnasked(whole, 10);
  world.dumpUnasked(cut, 20);
  world.dumpUnasked(other, 30);
  world.dumpUnasked({0xF0, 0x7E, 0x00, 0x06, 0x02, 0x01, 0x30, 0x01, 0xF7}, 40);
  Engine engine = Engine::record(settings());
  ASSERT_TRUE(world.run(engine, 1000));
  EXPECT_EQ(lastText(world),
            "Received 2 messages (5015 bytes). Left out 1 message of another device. Dropped 1 "
            "broken message.");
  Bytes want = whole;
  want.insert(want.end(), other.begin(), other.end());
  EXPECT_EQ(all<instrument::Received>(world).at(0).bytes, want);

  // The input going away ends it with what came, and says which port went.
  Faults lost;
  lost.portLostAt = 50;
  World lostWorld(15, lost, false);
  lostWorld.dumpUnasked(whole, 10);
  Engine lostEngine = Engine::record(settings());
  ASSERT_TRUE(lostWorld.run(lostEngine, std::nullopt));
  EXPECT_EQ(lastText(lostWorld),
            "Received 1 message (4690 bytes). Recording stopped: Prophet X In was disconnected.");
  EXPECT_EQ(all<instrument::Received>(lostWorld).size(), 1u);
}

TEST(Engine, TheBackupIsNamedByTheLocalTimeItIsComplete) {
  World world(14, Faults{}, false);
  instrument::Settings chosen = settings();
  chosen.localMillis = 1'797'433'199'000;  // 2026-12-16 14:59:59 local
  Engine engine = Engine::send(planFor(bank(6, 1)), chosen);
  ASSERT_TRUE(world.run(engine, std::nullopt));
  const auto backups = all<instrument::BackupReady>(world);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].name, "backup-2026-12-16-145959.syx");
  EXPECT_EQ(backups[0].savedAt, "14:59:59");
}

// The command line's send leaves out a place whose backup shows it holds the program sent
// there: it is neither sent nor read back, and the backup still holds every place.
TEST(Engine, ASendLeavesOutWhatThePlacesHoldAlready) {
  const auto places = bank(2, 3);
  const instrument::Plan plan = planFor(places);
  instrument::Settings chosen = settings();
  chosen.leaveOutUnchanged = true;
  {
    World world(15, Faults{}, false);
    world.setMemory(places[1], plan.messages[1].bytes);
    Engine engine = Engine::send(plan, chosen);
    ASSERT_TRUE(world.run(engine, std::nullopt));
    const auto backups = all<instrument::BackupReady>(world);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].unchanged, 1u);
    EXPECT_EQ(backups[0].bytes.size(), 3 * plan.messages[0].bytes.size());
    EXPECT_EQ(lastText(world), "Verified 2 of 2 programs.");
    EXPECT_EQ(programsHanded(world), 2u);
    for (const auto& write : world.writes()) EXPECT_NE(write.place, places[1]);
    const auto progress = all<instrument::Progress>(world).back();
    EXPECT_EQ(progress.done, progress.planned);
  }
  {
    World world(16, Faults{}, false);
    for (std::size_t index = 0; index < places.size(); ++index) {
      world.setMemory(places[index], plan.messages[index].bytes);
    }
    Engine engine = Engine::send(plan, chosen);
    ASSERT_TRUE(world.run(engine, std::nullopt));
    EXPECT_EQ(all<Finished>(world).back().outcome, instrument::Outcome::unchanged);
    EXPECT_EQ(lastText(world), "Nothing was sent: the instrument holds all 3 programs already.");
    EXPECT_EQ(programsHanded(world), 0u);
    EXPECT_EQ(all<instrument::BackupReady>(world).size(), 1u);
  }
}

TEST(Pause, FromItsFieldIsBoundedOrTheDefault) {
  const std::pair<const char*, long long> cases[] = {
      {"100", 100}, {"0", 0},     {"2000", 2000}, {"5000", 2000}, {"-5", 0},
      {"", 100},    {"abc", 100}, {"12.6", 13},   {" 40 ", 40},   {"1e3", 1000},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(instrument::pauseFrom(text), want) << text;
}

}  // namespace
