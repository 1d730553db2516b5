#include "instrument/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <variant>

#include "instrument/driver.h"
#include "program_fixture.h"
#include "simulated_instrument.h"

namespace {

using instrument::Engine;
using instrument::Finished;
using instrument::Millis;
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
  // Each answer comes after its request's wait; the request asked again waits longer, and
  // the late answer of the first still reads the place back: nothing is sent twice.
  EXPECT_EQ(programsHanded(world), 3u) << "a program read back as stored was sent again";
}

// An instrument written for one test, behind the driver on a virtual clock: `answer`
// says what comes back for each message handed over (the bytes, and how long after it
// goes out), and may refuse it. What the job told is kept.
class Scripted final : public instrument::OutputPort, public instrument::InputSource {
 public:
  struct Reply {
    instrument::Millis after = 1;
    Bytes bytes;
  };
  using Answer = std::function<std::vector<Reply>(const instrument::Send&, std::size_t index)>;

  explicit Scripted(Answer answer) : answer_(std::move(answer)) {}

  /// Runs the job to its end; false if it never ends.
  bool run(Engine& engine) {
    return instrument::runToEnd(engine, *this, *this, [&](const instrument::Event& event) {
      events.push_back(event);
      return true;
    });
  }

  instrument::HandOver send(const instrument::Send& send, instrument::Millis now) override {
    const std::size_t index = sent.size();
    sent.push_back(send);
    if (refuse && *refuse == index) return instrument::Refused{"refused"};
    const instrument::Millis at = std::max(send.at, now);
    for (Reply& reply : answer_(send, index)) {
      coming_.push_back({at + reply.after, std::move(reply.bytes)});
    }
    std::stable_sort(coming_.begin(), coming_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return instrument::Taken{at};
  }

  instrument::Millis now() override { return now_; }

  std::vector<instrument::EngineInput> waitUntil(std::optional<instrument::Millis> until) override {
    if (coming_.empty() && !until) return {instrument::StopAsked{}};  // it would wait for ever
    if (!coming_.empty() && (!until || coming_.front().first <= *until)) {
      now_ = std::max(now_, coming_.front().first);
      std::vector<instrument::EngineInput> heard;
      heard.emplace_back(instrument::Heard{now_, std::move(coming_.front().second)});
      coming_.erase(coming_.begin());
      return heard;
    }
    now_ = std::max(now_, *until);
    return {};
  }

  std::string lastText() const { return std::get<Finished>(events.back()).text; }
  std::size_t requestsFor(const Place& place) const {
    const Bytes request = instrument::requestFor(place);
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(),
                      [&](const instrument::Send& send) { return send.bytes == request; }));
  }

  std::optional<std::size_t> refuse;  // the message the port refuses, by its index
  std::vector<instrument::Send> sent;
  std::vector<instrument::Event> events;

 private:
  Answer answer_;
  instrument::Millis now_ = 0;
  std::vector<std::pair<instrument::Millis, Bytes>> coming_;
};

bool isRequest(const Bytes& bytes) { return bytes.size() <= 7; }

// U1 P2 already held the program sent there when it was backed up; a second copy of the
// backup's answer comes right after the delivery, before the place is read back, and the
// instrument never kept the message (another program is stored there meanwhile). Only an
// answer to a read-back request tells what the place holds since the delivery.
TEST(Engine, ADoubledBackupAnswerAfterTheDeliveryIsNoReadBack) {
  const instrument::Plan plan = planFor({program(0, 0), program(0, 1)});
  const Bytes first = plan.messages[0].bytes;
  const Bytes second = plan.messages[1].bytes;
  const Bytes other = simulation::programFor(program(0, 1), 7);
  bool backedUp = false;
  bool secondDelivered = false;
  Scripted instrument([&](const instrument::Send& send, std::size_t) {
    std::vector<Scripted::Reply> replies;
    if (send.bytes == second && !secondDelivered) {
      secondDelivered = true;
      replies.push_back({1, second});  // the backup's answer once more
    } else if (send.bytes == instrument::requestFor(program(0, 0))) {
      replies.push_back({5, first});
    } else if (send.bytes == instrument::requestFor(program(0, 1))) {
      // The backup's answer, then what the read-back finds: another program.
      replies.push_back({5, backedUp ? other : second});
      backedUp = true;
    }
    return replies;
  });
  Engine engine = Engine::send(plan, settings());
  ASSERT_TRUE(instrument.run(engine));
  EXPECT_EQ(instrument.lastText(), "Verified 1 of 2 programs. Not stored: U1 P2.");
}

// Answers each request with what `memory` holds (none for a place it lacks), `after` ms
// after it goes out, and stores each program it is sent.
Scripted::Answer memoryOf(std::map<Place, Bytes>& memory, instrument::Millis after = 5) {
  return [&memory, after](const instrument::Send& send, std::size_t) {
    std::vector<Scripted::Reply> replies;
    const Bytes& bytes = send.bytes;
    if (!isRequest(bytes)) {
      memory[*instrument::answeredPlace(bytes)] = bytes;
      return replies;
    }
    const Place place = bytes.size() == 5 ? instrument::kEditBuffer : program(bytes[4], bytes[5]);
    if (const auto found = memory.find(place); found != memory.end()) {
      replies.push_back({after, found->second});
    }
    return replies;
  };
}

std::map<Place, Bytes> filled(const std::vector<Place>& places) {
  std::map<Place, Bytes> memory;
  for (const Place& place : places) memory[place] = simulation::programFor(place, 1);
  return memory;
}

// A driver late by a minute: what it delivers first (an answer that came in time) counts,
// and a request made then waits its two seconds from when it goes out.
TEST(Engine, ALateDriverIsNoSilentInstrument) {
  std::map<Place, Bytes> memory = filled(bank(0, 2));
  Engine engine = Engine::fetch(bank(0, 2), settings());
  engine.start(0);
  std::optional<instrument::Send> first = engine.pollSend();
  ASSERT_TRUE(first);
  engine.handle(0, instrument::Confirmed{first->id, 0});
  // The answer came at 5; the driver wakes a minute later, delivers it, then wakes the
  // engine, long past the first request's wait.
  engine.handle(60'000, instrument::Heard{5, memory.at(program(0, 0))});
  engine.handle(60'000, instrument::Woken{});
  std::optional<instrument::Send> second = engine.pollSend();
  ASSERT_TRUE(second) << "the first answer was taken for none";
  // The port takes it only 0.9 s later (the page's main thread was busy).
  engine.handle(60'900, instrument::Confirmed{second->id, 60'900});
  engine.handle(62'500, instrument::Woken{});
  EXPECT_FALSE(engine.finished()) << "the second request's wait counted from before it went";
  engine.handle(62'600, instrument::Heard{62'600, memory.at(program(0, 1))});
  ASSERT_TRUE(engine.finished());
  EXPECT_EQ(std::get<Finished>(engine.takeEvents().back()).text, "Received 2 of 2 programs.");
}

// The driver hands the engine what came before the wake that would end its wait, even
// when it comes to them late: an answer in many pieces, all there before the wait ended.
TEST(Engine, TheDriverDeliversWhatCameBeforeItWakesTheEngine) {
  struct Silent final : instrument::OutputPort {
    instrument::HandOver send(const instrument::Send& send, Millis) override {
      return instrument::Taken{send.at};
    }
  } port;
  const Bytes answer = simulation::programFor(program(0, 0), 1);
  Engine engine = Engine::fetch(bank(0, 1), settings());
  std::vector<instrument::Event> told;
  instrument::Driver driver(engine, port, [&](const instrument::Event& event) {
    told.push_back(event);
    return instrument::Reply::goOn;
  });
  driver.start(0);
  std::vector<instrument::EngineInput> pieces;
  for (std::size_t start = 0; start < answer.size(); start += 1000) {
    const auto end = std::min(answer.size(), start + 1000);
    pieces.emplace_back(
        instrument::Heard{static_cast<Millis>(1000 + start / 1000),
                          Bytes(answer.begin() + static_cast<std::ptrdiff_t>(start),
                                answer.begin() + static_cast<std::ptrdiff_t>(end))});
  }
  driver.turn(30'000, pieces);  // long after the wait
  ASSERT_TRUE(driver.finished());
  EXPECT_EQ(std::get<Finished>(told.back()).text, "Received 1 of 1 programs.");
}

// A place read back with its program stays verified: a stale copy of its backup's answer
// after that does not undo it.
TEST(Engine, AVerifiedPlaceStaysVerifiedUntilItIsSentAgain) {
  const instrument::Plan plan = planFor({program(0, 0), program(0, 1)});
  std::map<Place, Bytes> memory = filled({program(0, 0), program(0, 1)});
  const Bytes before = memory.at(program(0, 0));
  std::size_t requests = 0;
  Scripted instrument([&](const instrument::Send& send, std::size_t index) {
    std::vector<Scripted::Reply> replies = memoryOf(memory)(send, index);
    // U1 P2's read-back: a stale copy of U1 P1's backup answer comes before its answer.
    if (isRequest(send.bytes) && ++requests == 4) replies.push_back({2, before});
    return replies;
  });
  Engine engine = Engine::send(plan, settings());
  ASSERT_TRUE(instrument.run(engine));
  EXPECT_EQ(instrument.lastText(), "Verified 2 of 2 programs.");
  EXPECT_EQ(instrument.sent.size(), 6u) << "U1 P1 was sent again";
}

// An instrument that answers the backup and then nothing: the send ends after three
// read-backs without an answer, saying what was sent and not read back, not that it was
// not stored; so does a restore.
TEST(Engine, AnInstrumentThatStopsAnsweringEndsTheReadBack) {
  const std::vector<Place> places = bank(0, 4);
  for (const bool restore : {false, true}) {
    std::map<Place, Bytes> memory = filled(places);
    bool sent = false;
    Scripted instrument([&](const instrument::Send& send, std::size_t index) {
      if (!isRequest(send.bytes)) sent = true;
      if (sent) return std::vector<Scripted::Reply>{};
      return memoryOf(memory)(send, index);
    });
    Engine engine = restore ? Engine::restore(planFor(places), settings())
                            : Engine::send(planFor(places), settings());
    ASSERT_TRUE(instrument.run(engine));
    EXPECT_EQ(instrument.lastText(),
              "The instrument stopped answering: verified 0 of 4 programs; not read back: "
              "U1 P1-P4.");
    EXPECT_EQ(std::get<Finished>(instrument.events.back()).outcome, instrument::Outcome::failed);
    EXPECT_EQ(instrument.requestsFor(places[3]), restore ? 0u : 1u) << "asked after three silences";
  }
}

// One lost answer is asked for again, after the bank's last place; a place that never
// answers is asked three times in all.
TEST(Engine, AFetchAsksAgainForWhatDidNotAnswer) {
  std::map<Place, Bytes> memory = filled(bank(0, 4));
  const Bytes lostOnce = memory.at(program(0, 1));
  memory.erase(program(0, 3));  // never answers
  bool lost = false;
  Scripted instrument([&](const instrument::Send& send, std::size_t index) {
    std::vector<Scripted::Reply> replies = memoryOf(memory)(send, index);
    if (!lost && !replies.empty() && replies.front().bytes == lostOnce) {
      lost = true;
      replies.clear();
    }
    return replies;
  });
  Engine engine = Engine::fetch(bank(0, 4), settings());
  ASSERT_TRUE(instrument.run(engine));
  EXPECT_EQ(instrument.lastText(), "Received 3 of 4 programs. Missing: U1 P4");
  EXPECT_EQ(instrument.requestsFor(program(0, 1)), 2u);
  EXPECT_EQ(instrument.requestsFor(program(0, 3)), instrument::kBackupTries);
  EXPECT_EQ(instrument.requestsFor(program(0, 0)), 1u);
}

// The backup asks a place that does not answer three times, each after a full wait, then
// gives up before anything is sent.
TEST(Engine, TheBackupAsksThreeTimesBeforeItGivesUp) {
  std::map<Place, Bytes> memory = filled(bank(0, 2));
  memory.erase(program(0, 1));
  Scripted instrument(memoryOf(memory));
  Engine engine = Engine::send(planFor(bank(0, 2)), settings());
  ASSERT_TRUE(instrument.run(engine));
  EXPECT_EQ(instrument.lastText(),
            "Nothing was sent: the instrument did not answer the backup request for U1 P2.");
  EXPECT_EQ(instrument.requestsFor(program(0, 1)), instrument::kBackupTries);
  EXPECT_EQ(instrument.sent.back().at - instrument.sent[instrument.sent.size() - 2].at,
            instrument::kAnswerWaitMs);
  EXPECT_TRUE(std::all_of(instrument.sent.begin(), instrument.sent.end(),
                          [](const instrument::Send& send) { return isRequest(send.bytes); }));
}

// On a 5-pin cable a program's answer takes 1.5 s to come: the wait is that much longer.
TEST(Engine, TheWaitForAnAnswerIncludesItsTimeOnTheCable) {
  for (const bool cable : {false, true}) {
    std::map<Place, Bytes> memory = filled(bank(0, 1));
    Scripted instrument(memoryOf(memory, 2100));  // 0.6 s of the instrument, 1.5 s on the cable
    instrument::Settings chosen = settings();
    chosen.cable = cable;
    Engine engine = Engine::fetch(bank(0, 1), chosen);
    ASSERT_TRUE(instrument.run(engine));
    EXPECT_EQ(instrument.lastText(), "Received 1 of 1 programs.");
    EXPECT_EQ(instrument.requestsFor(program(0, 0)), cable ? 1u : 2u) << "cable " << cable;
  }
}

// An instrument that takes a program while it stores the one before, and drops it: the
// read-back finds the place unchanged, and the gap between programs grows until the
// instrument keeps each, whatever the pause.
TEST(Engine, ADroppedProgramWidensTheGapUntilTheInstrumentKeepsUp) {
  Faults faults;
  faults.storeMs = 150;
  World world(2, faults, false);
  Engine engine = Engine::send(planFor(bank(1, 4)), settings(0));
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Verified 4 of 4 programs.");
  EXPECT_GT(programsHanded(world), 4u) << "no program was dropped: the test shows nothing";
}

// The owner's pause is the least between two messages; each program's read-back goes once
// it has arrived (a 5-pin cable's time after it goes), and the next program only after it.
TEST(Engine, TheOwnersPauseIsTheLeastBetweenProgramsEachReadBackFirst) {
  for (const bool cable : {false, true}) {
    World world(3, Faults{}, cable);
    instrument::Settings chosen = settings(100);
    chosen.pauseChosen = true;
    chosen.cable = cable;
    Engine engine = Engine::send(planFor(bank(2, 2)), chosen);
    ASSERT_TRUE(world.run(engine, std::nullopt));
    EXPECT_EQ(lastText(world), "Verified 2 of 2 programs.");
    const auto& handed = world.handed();
    // backup, backup, program, read-back, program, read-back
    ASSERT_EQ(handed.size(), 6u) << "cable " << cable;
    const instrument::Millis cableTime = cable ? 1501 : 0;
    EXPECT_GE(handed[3].at - handed[2].at, cableTime);
    EXPECT_GE(handed[4].at - handed[2].at, 100 + cableTime);
    EXPECT_GT(handed[4].at, world.answersDelivered().at(program(2, 0)).back().at - 1);
    // Each message goes to the port ten milliseconds before it is due.
    EXPECT_EQ(handed[4].at - handed[4].handedAt, instrument::kHandOverAheadMs);
  }
}

TEST(Engine, AFailureInEachPhaseEndsTheJobAndSaysWhatHappened) {
  struct Case {
    std::size_t failingSend;  // 0 and 1: the backup; then each program and its read-back
    const char* text;
  };
  const Case cases[] = {
      {0, "Nothing was sent: The MIDI device refused the message"},
      {4, "Sending stopped after 1 of 2 messages: The MIDI device refused the message"},
      {5, "Reading back stopped (1 of 2 programs verified): The MIDI device refused the message"},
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
  // Answers take 1-2 ms, a program 100 ms to store: the backup ends at about 4 ms, the
  // first program is read back at about 110, the second at about 220.
  const Case cases[] = {
      {1, "Stopped before sending: nothing was sent."},
      {50, "Stopped after 1 of 2 messages."},
      {150, "Stopped while reading back: 1 of 2 programs verified."},
  };
  for (const Case& each : cases) {
    Faults faults;
    faults.storeMs = 100;
    faults.whileStoring = simulation::WhileStoring::dropsAll;
    World world(6, faults, false);
    Engine engine = Engine::send(planFor(bank(4, 2)), settings());
    ASSERT_TRUE(world.run(engine, each.stopAt));
    EXPECT_EQ(lastText(world), each.text);
    EXPECT_EQ(world.handedAfterEnd(), 0u);
  }
}

// A stop or a lost port before the driver confirmed a Send: that one was not sent, nor
// anything after it, and the count says so, down to none.
TEST(Engine, AStopOrALostPortCountsOnlyTheSendsConfirmed) {
  struct Case {
    std::size_t confirmed;
    bool lost;
    const char* text;
  };
  const Case cases[] = {
      {0, false, "Stopped after 0 of 3 messages."},
      {1, false, "Stopped after 1 of 3 messages."},
      {0, true, "Sending stopped after 0 of 3 messages: Prophet X In was disconnected."},
      {2, true, "Sending stopped after 2 of 3 messages: Prophet X In was disconnected."},
  };
  for (const Case& each : cases) {
    Engine engine = Engine::sendPaced(planFor(bank(5, 3)), settings(0));
    engine.start(0);
    for (std::size_t index = 0; index < each.confirmed; ++index) {
      const std::optional<instrument::Send> send = engine.pollSend();
      ASSERT_TRUE(send);
      engine.handle(0, instrument::Confirmed{send->id, 0});
    }
    // With a pause of 0 the next is due at once: polled, and never confirmed.
    ASSERT_TRUE(engine.pollSend());
    EXPECT_FALSE(engine.pollSend()) << "a second Send before the first was confirmed";
    if (each.lost) {
      engine.handle(1, instrument::Lost{instrument::PortSide::output});
    } else {
      engine.handle(1, instrument::StopAsked{});
    }
    const auto events = engine.takeEvents();
    ASSERT_TRUE(std::holds_alternative<Finished>(events.back()));
    EXPECT_EQ(std::get<Finished>(events.back()).text, each.text);
  }
}

// A paced send ends once its last message is confirmed, or refused: never before.
TEST(Engine, APacedSendEndsOnlyWhenItsLastSendIsConfirmedOrRefused) {
  for (const bool refused : {false, true}) {
    Engine engine = Engine::sendPaced(planFor(bank(5, 2)), settings(0));
    engine.start(0);
    const std::optional<instrument::Send> first = engine.pollSend();
    ASSERT_TRUE(first);
    engine.handle(0, instrument::Confirmed{first->id, 0});
    const std::optional<instrument::Send> last = engine.pollSend();
    ASSERT_TRUE(last);
    engine.handle(5, instrument::Woken{});
    EXPECT_FALSE(engine.finished()) << "ended before its last Send was confirmed";
    if (refused) {
      engine.handle(6, instrument::Declined{last->id, "The MIDI device refused the message"});
    } else {
      engine.handle(6, instrument::Confirmed{last->id, 6});
    }
    ASSERT_TRUE(engine.finished());
    const auto events = engine.takeEvents();
    const Finished& end = std::get<Finished>(events.back());
    EXPECT_EQ(end.text, refused ? "Sending stopped after 1 of 2 messages: The MIDI device "
                                  "refused the message"
                                : "Sent 2 messages to Prophet X In.");
    EXPECT_EQ(end.outcome, refused ? instrument::Outcome::failed : instrument::Outcome::complete);
  }
}

// A paced send hears nothing: its input lost is none of its business, while a send that
// reads back ends at once.
TEST(Engine, APacedSendGoesOnWithoutItsInput) {
  for (const bool paced : {true, false}) {
    const instrument::Plan plan = planFor(bank(5, 2));
    Engine engine = paced ? Engine::sendPaced(plan, settings(0)) : Engine::send(plan, settings(0));
    engine.start(0);
    engine.handle(1, instrument::Lost{instrument::PortSide::input});
    for (Millis now = 2; !engine.finished() && now < 10; ++now) {
      const std::optional<instrument::Send> send = engine.pollSend();
      ASSERT_TRUE(send);
      engine.handle(now, instrument::Confirmed{send->id, now});
    }
    const auto events = engine.takeEvents();
    ASSERT_TRUE(std::holds_alternative<Finished>(events.back()));
    EXPECT_EQ(std::get<Finished>(events.back()).text,
              paced ? "Sent 2 messages to Prophet X In."
                    : "Nothing was sent: Prophet X In was disconnected.");
  }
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
  // They came, each cut short: the instrument answers, the connection loses bytes.
  EXPECT_EQ(lastText(cutWorld), instrument::cutAnswersText());
  EXPECT_TRUE(all<instrument::Received>(cutWorld).empty());
}

TEST(Engine, APartlyAnsweredBankIsReportedWithItsMissingPlaces) {
  Faults faults;
  for (unsigned number = 100; number < 128; ++number)
    faults.silent.push_back(program(0, static_cast<std::uint8_t>(number)));
  World world(10, faults, false);
  Engine engine = Engine::fetch(bank(0, 128), settings());
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Received 100 of 128 programs. Missing: U1 P101-P128");
  // Three unanswered in a row end the bank.
  std::size_t requests = world.handed().size();
  EXPECT_EQ(requests, 103u);
}

TEST(Engine, ABankThatGaveNothingIsNamedOnceAmongOthers) {
  Faults faults;
  faults.silent = bank(1, 128);
  World world(11, faults, false);
  auto places = bank(0, 2);
  for (const Place& place : bank(1, 128)) places.push_back(place);
  Engine engine = Engine::fetch(places, settings());
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Received 2 of 130 programs. Missing: U2");
}

// Part of a bank that gave nothing is named by its places, as the owner can ask for them
// again, not by its bank's name.
TEST(Engine, PartOfABankThatGaveNothingIsNamedByItsPlaces) {
  Faults faults;
  std::vector<Place> places;
  for (unsigned number = 19; number < 30; ++number) {
    places.push_back(program(0, static_cast<std::uint8_t>(number)));
    faults.silent.push_back(places.back());
  }
  for (const Place& place : bank(1, 2)) places.push_back(place);
  World world(13, faults, false);
  Engine engine = Engine::fetch(places, settings());
  ASSERT_TRUE(world.run(engine, std::nullopt));
  EXPECT_EQ(lastText(world), "Received 2 of 13 programs. Missing: U1 P20-P30");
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

  // An input with a name of its own is named by it, the output by the output's.
  for (const bool inputAlone : {true, false}) {
    Faults gone;
    (inputAlone ? gone.inputLostAt : gone.portLostAt) = 50;
    World named(16, gone, false);
    instrument::Settings both = settings();
    both.portName = "Prophet X MIDI out";
    both.inputName = "Prophet X MIDI in";
    Engine recording = Engine::record(both);
    ASSERT_TRUE(named.run(recording, std::nullopt));
    EXPECT_EQ(lastText(named), std::string("Received 0 messages (0 bytes). Recording stopped: ") +
                                   (inputAlone ? "Prophet X MIDI in" : "Prophet X MIDI out") +
                                   " was disconnected.");
  }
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

}  // namespace

namespace {

// The backup of `places` answered request by request, driving the engine by hand; the
// events it told so far.
std::vector<instrument::Event> backUp(Engine& engine, const std::vector<Place>& places,
                                      std::map<Place, Bytes>& memory) {
  std::vector<instrument::Event> told;
  engine.start(0);
  Millis now = 0;
  for (const Place& place : places) {
    const std::optional<instrument::Send> request = engine.pollSend();
    EXPECT_TRUE(request);
    if (!request) return told;
    EXPECT_EQ(request->bytes, instrument::requestFor(place));
    engine.handle(now, instrument::Confirmed{request->id, now});
    now += 5;
    engine.handle(now, instrument::Heard{now, memory.at(place)});
  }
  for (instrument::Event& event : engine.takeEvents()) told.push_back(std::move(event));
  return told;
}

// Nothing is written before the driver says the backup is kept, however long that takes;
// a backup that cannot be kept ends the send with nothing written.
TEST(Engine, NothingIsWrittenBeforeTheBackupIsKept) {
  const std::vector<Place> places = bank(0, 2);
  for (const bool kept : {true, false}) {
    std::map<Place, Bytes> memory = filled(places);
    Engine engine = Engine::send(planFor(places), settings());
    const std::vector<instrument::Event> told = backUp(engine, places, memory);
    ASSERT_EQ(std::count_if(told.begin(), told.end(),
                            [](const auto& event) {
                              return std::holds_alternative<instrument::BackupReady>(event);
                            }),
              1);
    for (const Millis later : {10, 1000, 60'000}) {
      engine.handle(later, instrument::Woken{});
      EXPECT_FALSE(engine.pollSend()) << "a Send before the backup was kept, at " << later;
    }
    if (kept) {
      engine.handle(60'001, instrument::BackupKept{});
      const std::optional<instrument::Send> program = engine.pollSend();
      ASSERT_TRUE(program);
      EXPECT_EQ(program->bytes.size(), 4690u);
      continue;
    }
    engine.handle(60'001, instrument::BackupLost{"write b.syx: File too large"});
    EXPECT_FALSE(engine.pollSend());
    ASSERT_TRUE(engine.finished());
    const auto events = engine.takeEvents();
    EXPECT_EQ(std::get<Finished>(events.back()).text,
              "Nothing was sent: the backup could not be saved: write b.syx: File too large");
  }
}

// A backup answer that came after one request's wait, before the next request went, is the
// place's answer: asked after the place's first request, it counts.
TEST(Engine, ABackupAnswerBetweenTwoRequestsCounts) {
  const std::vector<Place> places = bank(0, 1);
  std::map<Place, Bytes> memory = filled(places);
  Engine engine = Engine::send(planFor(places), settings());
  engine.start(0);
  const std::optional<instrument::Send> first = engine.pollSend();
  ASSERT_TRUE(first);
  engine.handle(0, instrument::Confirmed{first->id, 0});
  engine.handle(instrument::kAnswerWaitMs, instrument::Woken{});
  const std::optional<instrument::Send> again = engine.pollSend();
  ASSERT_TRUE(again) << "the second request";
  // The driver sleeps: the answer to the first came at 2,050, before the second went out.
  engine.handle(60'000, instrument::Heard{2050, memory.at(places[0])});
  engine.handle(60'000, instrument::Confirmed{again->id, 60'000});
  engine.handle(62'000, instrument::Woken{});
  const auto events = engine.takeEvents();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& event) {
    return std::holds_alternative<instrument::BackupReady>(event);
  }));
  EXPECT_FALSE(engine.finished()) << std::get<Finished>(events.back()).text;
}

// A place that answers its old program, then nothing: sent again, and, with no answer
// after that, not read back, never "not stored".
TEST(Engine, APlaceWhoseAnswersStopIsNotReadBack) {
  const std::vector<Place> places = bank(0, 1);
  std::map<Place, Bytes> memory = filled(places);
  const Bytes old = memory.at(places[0]);
  std::size_t requests = 0;
  Scripted instrument([&](const instrument::Send& send, std::size_t) {
    std::vector<Scripted::Reply> replies;
    if (isRequest(send.bytes) && ++requests <= 3) replies.push_back({5, old});
    return replies;
  });
  Engine engine = Engine::send(planFor(places), settings());
  ASSERT_TRUE(instrument.run(engine));
  EXPECT_EQ(instrument.lastText(), "Verified 0 of 1 programs. Not read back: U1 P1.");
}

// Answers that come cut short are named as cut, in the backup and in the read-back.
TEST(Engine, CutAnswersAreNamedAsCut) {
  const std::vector<Place> places = bank(0, 3);
  for (const bool backup : {true, false}) {
    std::map<Place, Bytes> memory = filled(places);
    bool sent = false;
    Scripted instrument([&](const instrument::Send& send, std::size_t index) {
      sent = sent || !isRequest(send.bytes);
      std::vector<Scripted::Reply> replies = memoryOf(memory)(send, index);
      if (backup || sent) {
        for (Scripted::Reply& reply : replies) {
          reply.bytes.resize(2000);
          reply.bytes.back() = 0xF7;
        }
      }
      return replies;
    });
    Engine engine = Engine::send(planFor(places), settings());
    ASSERT_TRUE(instrument.run(engine));
    EXPECT_EQ(instrument.lastText(),
              backup ? "Nothing was sent: the instrument answered the backup request for U1 P1, "
                       "but its answers came cut short: check the MIDI connection (a hub, a long "
                       "cable or another program on the port can lose bytes)."
                     : "The instrument answered, but its answers came cut short (verified 0 of 3 "
                       "programs; not read back: U1 P1-P3): check the MIDI connection (a hub, a "
                       "long cable or another program on the port can lose bytes).");
  }
}

// An instrument that holds what comes while it stores, three seconds a program, longer
// than an answer's wait, is slow, not silent; one that answers nothing once programs come
// ends the send within a minute.
TEST(Engine, AHoldingInstrumentIsSlowAndASilentOneEndsWithinAMinute) {
  Faults holding;
  holding.storeMs = 3000;
  holding.whileStoring = simulation::WhileStoring::queuesAll;
  World slow(17, holding, false);
  instrument::Settings noPause = settings(0);
  noPause.pauseChosen = true;
  Engine engine = Engine::send(planFor(bank(1, 8)), noPause);
  ASSERT_TRUE(slow.run(engine, std::nullopt));
  EXPECT_EQ(lastText(slow), "Verified 8 of 8 programs.");

  Faults silent;
  silent.silentAfterPrograms = true;
  World quiet(18, silent, false);
  Engine unanswered = Engine::send(planFor(bank(1, 100)), settings());
  ASSERT_TRUE(quiet.run(unanswered, std::nullopt));
  EXPECT_EQ(lastText(quiet),
            "The instrument stopped answering: verified 0 of 100 programs; not read back: "
            "U2 P1-P100.");
  EXPECT_LT(quiet.now(), 60'000);
}

}  // namespace
