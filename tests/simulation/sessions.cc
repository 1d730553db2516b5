/*
 * Plays sessions between the instrument engine and a simulated world, each drawn from a seed, and
 * collects the rules that were broken. `draw` turns the seed into a job, its settings, messages
 * and faults; `runSession` builds a World from them, lets it run an Engine, and has a Checker
 * compare what the engine told with what the world recorded. A broken rule is added to the result
 * and the session goes on, so one seed can report several. A send may be followed by a second send
 * and a restore in the same world, whose records keep growing, so each job's part is cut out by
 * the index where it began. `runPaceSession` stands apart: it times sends to a slow but faultless
 * instrument.
 */
#include "sessions.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <variant>

#include "instrument/originals.h"
#include "instrument/plan.h"
#include "program_fixture.h"

namespace simulation {
namespace {

using Action = instrument::Event;
using instrument::Engine;
using instrument::Finished;
using instrument::Plan;

// The order counts: `draw` casts a number from 0 to 4 to a Job, so the last value is reached only
// by its own separate draw, and `kJobNames` is indexed by the value. Moving an entry changes what
// every seed means.
enum class Job { fetch, record, send, sendPaced, sendAndRestore, sendTwiceAndRestore };
constexpr const char* kJobNames[] = {"fetch",      "record",           "send",
                                     "send paced", "send and restore", "send, stop, send, restore"};

// All that a session decides before it runs. `runSession` only reads it, and the Checker keeps a
// reference to it, since many rules hold or lapse with the faults and settings drawn.
struct Drawn {
  Job job = Job::send;
  Faults faults;
  instrument::Settings settings;
  std::optional<Millis> stopAt;
  std::vector<Place> places;      // a fetch's, or the file's places
  std::vector<Bytes> file;        // a send's file, message by message
  std::vector<Bytes> dumped;      // a recording's messages, some cut
  std::map<Place, Bytes> before;  // what some places hold at the start, when not their own
  // Counts the kinds of fault drawn, not how often they strike. Latency, pieces, storing time,
  // late hand-overs, a late driver and a stop are not counted.
  std::size_t faultCount = 0;
};

// Byte 3 tells the type: 0x05 in seven bytes asks for a program, 0x06 in five for the edit buffer.
// The length is tested first, so a shorter message is never read past its end. The checks take
// whatever is no request for something sent, so this must accept just what `requestedPlace` gives
// a place for.
bool isRequest(const Bytes& bytes) {
  return (bytes.size() == 7 && bytes[3] == 0x05) || (bytes.size() == 5 && bytes[3] == 0x06);
}

// A program request carries its bank in byte 4 and its program in byte 5; the edit buffer's
// request needs neither. Whatever else was handed over, programs included, gives nothing.
std::optional<Place> requestedPlace(const Bytes& bytes) {
  if (bytes.size() == 7 && bytes[3] == 0x05) {
    return Place{sysex::MessageKind::program, bytes[4], bytes[5]};
  }
  if (bytes.size() == 5 && bytes[3] == 0x06) return instrument::kEditBuffer;
  return std::nullopt;
}

// Milliseconds that `length` bytes take on a 5-pin MIDI cable, 0.32 ms each (ten bits at 31,250 a
// second), rounded up: 7 bytes give (224 + 99) / 100 = 3, and 4690 bytes give 1501.
Millis cableTime(std::size_t length) { return static_cast<Millis>((length * 32 + 99) / 100); }

// How long the engine waits for a program's answer from its request's hand-over.
Millis answerWait(const instrument::Settings& settings) {
  // On a cable the wait grows by the request's 3 ms and the answer's 1501 ms, so an answer that is
  // merely still on the wire does not count as missing.
  return instrument::kAnswerWaitMs + (settings.cable ? cableTime(7) + cableTime(4690) : 0);
}

// The edit buffer now and then, else a program in banks 0 to 11. The braces evaluate their draws
// from left to right, so the bank is always drawn before the program and a seed gives the same
// place with every compiler.
Place randomPlace(Random& random) {
  if (random.chance(8)) return instrument::kEditBuffer;
  return {sysex::MessageKind::program, static_cast<std::uint8_t>(random.between(0, 11)),
          static_cast<std::uint8_t>(random.between(0, 127))};
}

// Draws from the session's main generator, so adding, removing or moving a draw here shifts the
// ones after it for every seed. The job and the places must be drawn already: two of the faults
// pick among the places.
void drawFaults(Random& random, Drawn& drawn) {
  Faults& faults = drawn.faults;
  faults.latencyMs = random.between(1, 300);
  faults.piece = random.chance(50) ? 0 : static_cast<std::size_t>(random.between(1, 3000));
  faults.realTime = random.chance(30);
  faults.otherDevice = random.chance(20);
  faults.storeMs = random.chance(30) ? 0 : random.between(1, 1200);
  // A port that hands over late, as the page's busy main thread does.
  if (random.chance(25)) {
    faults.laterPercent = static_cast<unsigned>(random.between(1, 100));
    faults.longestLaterMs = random.chance(25) ? 3000 : 50;
  }
  // A driver late for some of its turns, by up to a second or up to a minute.
  if (random.chance(20)) {
    faults.sleepPercent = static_cast<unsigned>(random.between(1, 20));
    faults.longestSleepMs = random.chance(20) ? 60'000 : 1000;
  }
  // Whoever returns here has a fault count of zero so far, though `draw` can still add a lost
  // backup from its own generator.
  if (random.chance(35)) return;  // no fault beyond a slow instrument
  // Raises one percentage to between 1 and `most` and counts it as one fault. When the chance
  // fails it leaves the field as it was and makes no second draw.
  auto maybe = [&](unsigned& percent, unsigned most) {
    if (random.chance(35)) {
      percent = static_cast<unsigned>(random.between(1, most));
      ++drawn.faultCount;
    }
  };
  maybe(faults.neverPercent, 40);
  maybe(faults.latePercent, 40);
  maybe(faults.twicePercent, 50);
  maybe(faults.cutPercent, 30);
  maybe(faults.strayPercent, 30);
  // The chance is drawn before the places are looked at, so a job without places uses up the same
  // draw. The test for empty keeps the range below from becoming 0 to -1, as it would for a
  // recording, which has no places.
  if (random.chance(10) && !drawn.places.empty()) {
    faults.neverStored = drawn.places[static_cast<std::size_t>(
        random.between(0, static_cast<std::int64_t>(drawn.places.size()) - 1))];
    ++drawn.faultCount;
  }
  if (random.chance(8)) {
    faults.portLostAt = random.between(0, 15000);
    ++drawn.faultCount;
  }
  if (random.chance(5)) {
    faults.inputLostAt = random.between(0, 15000);
    ++drawn.faultCount;
  }
  if (random.chance(5)) {
    faults.silentAfterPrograms = true;
    ++drawn.faultCount;
  }
  maybe(faults.stalePercent, 60);
  if (random.chance(8)) {
    faults.failingSend = static_cast<std::size_t>(random.between(0, 20));
    ++drawn.faultCount;
  }
  // A paced send is left out, as are fetches and recordings: a store from the panel is tried only
  // on sends that read back what they sent.
  const bool sends = drawn.job == Job::send || drawn.job == Job::sendAndRestore ||
                     drawn.job == Job::sendTwiceAndRestore;
  if (random.chance(25) && sends && !drawn.places.empty()) {
    faults.panelStore = drawn.places.back();
    faults.panelStoreAfter = random.between(0, 400);
    ++drawn.faultCount;
  }
}

// Builds the reading that the plan builder takes beside the raw bytes, from the type byte alone:
// 0x02 is a program with its bank and number, 0x03 the edit buffer, anything else is passed on
// whole. The program's data is not decoded. Expects at least four bytes, and six for a program.
sysex::Message readAs(const Bytes& bytes) {
  sysex::Message message;
  if (bytes[3] == 0x02) {
    message.kind = sysex::MessageKind::program;
    message.block.header = {sysex::kProphetProgramData, bytes[4], bytes[5]};
  } else if (bytes[3] == 0x03) {
    message.kind = sysex::MessageKind::editBuffer;
  } else {
    message.kind = sysex::MessageKind::other;
    message.bytes = bytes;
  }
  return message;
}

// Gives the builder each message raw together with its reading, in the file's order. Both the
// sends and the restore get their plans here, and the checks take their expectations from the same
// plan.
Plan planOf(const std::vector<Bytes>& file) {
  instrument::PlanBuilder builder;
  for (const Bytes& bytes : file) builder.add(bytes, readAs(bytes), true);
  return builder.finish(true);
}

// Makes a whole session out of a seed. The main generator runs through one series of draws: the
// job, the settings, what the job works on, the faults, and last the stop. The same seed thus
// gives the same session again, which is what makes a failure repeatable. What is drawn from a
// generator of its own leaves that series alone.
Drawn draw(std::uint64_t seed) {
  Random random(seed);
  Drawn drawn;
  drawn.job = static_cast<Job>(random.between(0, 4));
  // Drawn apart, so that every other draw of a seed stays what it was.
  if (drawn.job == Job::sendAndRestore && Random(seed ^ 0x7A5Cu).chance(40)) {
    drawn.job = Job::sendTwiceAndRestore;
  }
  drawn.settings.pause =
      std::vector<Millis>{0, 10, 100, 250}[static_cast<std::size_t>(random.between(0, 3))];
  drawn.settings.cable = random.chance(10);
  // Drawn apart, so that every other draw of a seed stays what it was.
  drawn.settings.pauseChosen = Random(seed ^ 0x9A05Eu).chance(50);
  drawn.settings.portName = "Prophet X In";
  drawn.settings.localMillis = 1'797'379'200'000 + random.between(0, 86'400'000);
  // Drawn apart, so that every other draw of a seed stays what it was.
  drawn.settings.leaveOutUnchanged = (drawn.job == Job::send || drawn.job == Job::sendAndRestore) &&
                                     Random(seed ^ 0x1EAF0u).chance(40);
  if (drawn.job == Job::fetch) {
    // A bank drawn a second time is skipped, and the edit buffer goes in once at most, so no place
    // is asked for twice and each bank's places stand together, as `checkFetch` expects. The first
    // turn always adds something, so a fetch is never empty.
    std::set<std::uint8_t> banks;
    const auto count = random.between(1, 3);
    for (std::int64_t bank = 0; bank < count; ++bank) {
      if (random.chance(15)) {
        if (std::find(drawn.places.begin(), drawn.places.end(), instrument::kEditBuffer) ==
            drawn.places.end()) {
          drawn.places.push_back(instrument::kEditBuffer);
        }
        continue;
      }
      const auto id = static_cast<std::uint8_t>(random.between(0, 11));
      if (!banks.insert(id).second) continue;
      // Stays within the bank: the highest start, 120, with the greatest length, 8, ends at
      // program 127.
      const auto first = random.between(0, 120);
      const auto length = random.between(1, 8);
      for (std::int64_t program = first; program < first + length; ++program) {
        drawn.places.push_back(
            {sysex::MessageKind::program, id, static_cast<std::uint8_t>(program)});
      }
    }
  } else if (drawn.job == Job::record) {
    // Zero is allowed: a recording during which nothing comes.
    const auto count = random.between(0, 6);
    for (std::int64_t index = 0; index < count; ++index) {
      Bytes message =
          random.chance(20)
              ? fixture::makeOtherMessage(0x5C, 300, static_cast<std::uint32_t>(index))
              : programFor(randomPlace(random), static_cast<std::uint32_t>(seed + index));
      // Cuts the message short but puts 0xF7 back at its end, so it still ends as a SysEx message
      // does and only its length betrays it. `checkRecording` expects those that count as broken
      // programs to be left out.
      if (random.chance(15)) {
        message.resize(static_cast<std::size_t>(
            random.between(7, static_cast<std::int64_t>(message.size()) - 1)));
        message.back() = 0xF7;
      }
      drawn.dumped.push_back(std::move(message));
    }
  } else {
    const auto count = random.between(1, 5);
    for (std::int64_t index = 0; index < count; ++index) {
      // A place drawn again is skipped, so a file may cover fewer places than `count`. The first
      // is always kept, so a send has at least one.
      const Place place = randomPlace(random);
      if (std::find(drawn.places.begin(), drawn.places.end(), place) != drawn.places.end())
        continue;
      drawn.places.push_back(place);
      // Sometimes the file holds an earlier program for the same place, made from another number.
      // The one pushed after it is the file's last for the place, and that is the one the place
      // may hold from the start.
      if (random.chance(15))
        drawn.file.push_back(programFor(place, static_cast<std::uint32_t>(seed * 7 + index)));
      drawn.file.push_back(programFor(place, static_cast<std::uint32_t>(seed * 3 + index)));
      if (random.chance(25)) drawn.before[place] = drawn.file.back();  // already there
      if (random.chance(10))
        drawn.file.push_back(
            fixture::makeOtherMessage(0x5C, 325, static_cast<std::uint32_t>(index)));
    }
  }
  drawFaults(random, drawn);
  // Drawn apart, so that every other draw of a seed stays what it was: what the instrument
  // does with what comes while it stores, and a backup kept late, or lost.
  Random apart(seed ^ 0x5701Eu);
  // Covers all four values of WhileStoring by a cast, so a value added to that enum needs a wider
  // range here and a text in `describe`.
  drawn.faults.whileStoring = static_cast<WhileStoring>(apart.between(0, 3));
  if (apart.chance(30)) drawn.faults.backupKeptAfter = apart.between(1, 3000);
  if (apart.chance(4)) {
    drawn.faults.backupLost = true;
    ++drawn.faultCount;
  }
  // Drawn apart, so that every other draw of a seed stays what it was: a paced send's
  // refusal, half the time, of its last message (the one a job must not end before).
  if (drawn.job == Job::sendPaced && drawn.faults.failingSend &&
      Random(seed ^ 0x1A57u).chance(50)) {
    drawn.faults.failingSend = planOf(drawn.file).messages.size() - 1;
  }
  if (random.chance(15)) drawn.stopAt = random.between(0, 12000);
  // A recording that drew no stop gets one. Its messages come from 10 ms on, 100 ms apart, so the
  // sixth and last is due at 510 ms, long before this; a stop drawn above can fall among them.
  if (drawn.job == Job::record && !drawn.stopAt) drawn.stopAt = 30000;
  return drawn;
}

// Puts the draws into one line that goes with the result, so a failing seed can be understood
// before it is replayed. The common settings are always named, zero or not; the rarer ones only
// when drawn.
std::string describe(const Drawn& drawn) {
  std::ostringstream text;
  const Faults& faults = drawn.faults;
  text << kJobNames[static_cast<int>(drawn.job)] << ", " << drawn.places.size() << " places, pause "
       << drawn.settings.pause << (drawn.settings.pauseChosen ? " (chosen)" : " (default)")
       << (drawn.settings.cable ? " +cable" : "")
       << (drawn.settings.leaveOutUnchanged ? ", leaving out what is there" : "") << ", store "
       << faults.storeMs << " ms, latency " << faults.latencyMs << ", never " << faults.neverPercent
       << "%, late " << faults.latePercent << "%, twice " << faults.twicePercent << "%, cut "
       << faults.cutPercent << "%, stray " << faults.strayPercent << "%, pieces " << faults.piece
       << (faults.realTime ? ", real-time" : "") << (faults.otherDevice ? ", other device" : "")
       << (faults.neverStored ? ", a place never stored" : "")
       << (faults.panelStore ? ", a store from the panel" : "");
  if (faults.laterPercent > 0) {
    text << ", hand-overs late " << faults.laterPercent << "% by up to " << faults.longestLaterMs
         << " ms";
  }
  if (faults.sleepPercent > 0) {
    text << ", the driver late " << faults.sleepPercent << "% of turns by up to "
         << faults.longestSleepMs << " ms";
  }
  // Indexed by the value of WhileStoring, so the texts must stand in that enum's order.
  constexpr const char* kWhileStoring[] = {"answers while storing", "drops while storing",
                                           "queues while storing", "answers after storing"};
  text << ", " << kWhileStoring[static_cast<int>(faults.whileStoring)];
  if (faults.backupKeptAfter) text << ", backup kept after " << *faults.backupKeptAfter << " ms";
  if (faults.backupLost) text << ", backup lost";
  if (faults.portLostAt) text << ", port lost at " << *faults.portLostAt;
  if (faults.inputLostAt) text << ", input lost at " << *faults.inputLostAt;
  if (faults.silentAfterPrograms) text << ", silent once programs came";
  if (faults.stalePercent > 0) text << ", stale " << faults.stalePercent << "%";
  if (faults.failingSend) text << ", send " << *faults.failingSend << " fails";
  if (drawn.stopAt) text << ", stop at " << *drawn.stopAt;
  return text.str();
}

// The messages of a file of whole answers and other messages, each by its type's length.
std::vector<Bytes> messagesOf(const Bytes& bytes) {
  // Splits after each 0xF7: F0 01 F7 F0 02 F7 gives bytes 0 to 2 and 3 to 5. A tail without an
  // 0xF7 still comes out as a last message rather than being dropped, so the checks get to see it.
  // No bytes give no messages.
  std::vector<Bytes> messages;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = start + 1;
    while (end < bytes.size() && bytes[end - 1] != 0xF7) ++end;
    messages.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                          bytes.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  return messages;
}

// Gives a place only for what the instrument code itself takes for an answer; the checks read an
// empty result as a message that is no program.
std::optional<Place> placeOf(const Bytes& message) { return instrument::answeredPlace(message); }

// Picks the events of one type out of the variants, as copies and in the order they were told, so
// the first and last found are the first and last told.
template <typename T>
std::vector<T> all(const std::vector<Action>& actions) {
  std::vector<T> found;
  for (const Action& action : actions) {
    if (const auto* wanted = std::get_if<T>(&action)) found.push_back(*wanted);
  }
  return found;
}

// The names a text lists after `marker`, up to its end or a final period.
std::set<std::string> listedAfter(const std::string& text, const std::string& marker) {
  std::set<std::string> names;
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return names;
  std::string list = text.substr(at + marker.size());
  // Ends this list where the next sentence starts: in "Not stored: U1 P1, U1 P2. Not read back: U1
  // P3." only the first two names are left for the first marker. When it is the last list, the
  // whole rest stays and the period is taken off below.
  list = list.substr(0, list.find(". "));  // another list may follow
  if (!list.empty() && list.back() == '.') list.pop_back();
  // At the last name no comma is found, so `comma` is the list's size and `start` moves beyond it,
  // which ends the loop. An empty list still passes once and gives one empty name.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(", ", start), list.size());
    const std::string name = list.substr(start, comma - start);
    start = comma + 2;
    // "U1 P20-P128" names U1 P20 to U1 P128.
    const std::size_t dash = name.find("-P");
    const std::size_t space = name.find(" P");
    if (dash == std::string::npos || space == std::string::npos) {
      names.insert(name);
      continue;
    }
    // For "U1 P20-P22" the space is at 2 and the dash at 6, so two characters from 4 give 20,
    // those from 8 give 22, and the loop adds U1 P20, U1 P21 and U1 P22.
    const int first = std::stoi(name.substr(space + 2, dash - space - 2));
    const int last = std::stoi(name.substr(dash + 2));
    if (first >= last) names.insert("a range that is none: " + name);
    for (int program = first; program <= last; ++program) {
      names.insert(name.substr(0, space) + " P" + std::to_string(program));
    }
  }
  return names;
}

// Holds the rules a session must keep. It has references only, so the draws, the world and the
// result must outlive it. Each method compares what the engine said with what the world recorded
// and reports through `fail`, which adds a line and lets the session continue; a rule that does
// not apply returns early.
class Checker {
 public:
  Checker(const Drawn& drawn, World& world, SessionResult& result)
      : drawn_(drawn), world_(world), result_(result) {}

  void fail(const std::string& what) { result_.broken.push_back(what); }

  // Gives the job's one end, or nothing when it ended never or more than once. The callers then
  // skip the checks that need an outcome, as there is no single claim to test.
  std::optional<Finished> ended(const std::vector<Action>& actions, bool ran) {
    if (!ran) fail("the job never ended");
    const auto finished = all<Finished>(actions);
    if (finished.size() != 1) {
      fail("the job ended " + std::to_string(finished.size()) + " times");
      return std::nullopt;
    }
    if (world_.refused() && finished.front().outcome == instrument::Outcome::complete) {
      fail("a job whose message the port refused ended '" + finished.front().text + "'");
    }
    // One end was found, so `actions` is not empty here and `back()` is allowed. The end must also
    // be the last thing told.
    if (!std::holds_alternative<Finished>(actions.back())) fail("an action after the end");
    for (const auto& progress : all<instrument::Progress>(actions)) {
      if (progress.done > progress.planned) fail("progress beyond what was planned");
    }
    return finished.front();
  }

  void nothingAfterEnd() {
    if (world_.handedAfterEnd() > 0) fail("handed to the port after a stop or a lost port");
    if (world_.outrunInputs() > 0) fail("a wake ended a wait before an input that came in it");
  }

  // No program goes before its backup is kept; none at all when it is lost.
  void backupKeptFirst(const std::vector<Handed>& handed, const std::vector<Action>& told,
                       const std::optional<Finished>& end) {
    // A job that never announced a backup has no rule to keep here.
    if (all<instrument::BackupReady>(told).empty()) return;
    const std::optional<Millis> kept = world_.backupAnsweredAt();
    for (const Handed& entry : handed) {
      // Requests may go at any time, as the backup itself is made by them. For the rest it is the
      // moment of the hand-over that counts, not the later delivery: once handed over, a message
      // is out of the engine's reach.
      if (isRequest(entry.bytes)) continue;
      if (!kept || drawn_.faults.backupLost || entry.handedAt < *kept) {
        fail("a program handed over before its backup was kept");
        return;
      }
    }
    // Searching backwards from position 0 can match only at the very start, so `rfind(..., 0) !=
    // 0` means "does not begin with". The checks below test the first words of a text in the same
    // way.
    const std::string lostText = "Nothing was sent: the backup could not be saved: ";
    if (end && drawn_.faults.backupLost && kept && end->text.rfind(lostText, 0) != 0) {
      fail("a send whose backup was lost ended '" + end->text + "'");
    }
  }

  // Looks at every write since the world was made, not just one job's. With no places given, as
  // for a fetch or a recording, any write at all breaks the rule.
  void writesWithin(const std::vector<Place>& places) {
    for (const Write& write : world_.writes()) {
      if (std::find(places.begin(), places.end(), write.place) == places.end()) {
        fail("a program written to " + instrument::locationOf(write.place) + ", outside the plan");
      }
    }
  }

  // `handedFrom`: the first of the world's hand-overs that belongs to this job.
  // `backedUp`: what the send's backup held at each place, when it made one.
  void verifiedHeld(const Plan& plan, const Finished& end, const std::map<Place, Bytes>& program,
                    std::size_t handedFrom, const std::map<Place, Bytes>* backedUp = nullptr) {
    // The text of the end is the claim under test, and its first words choose how. "Verified" is
    // checked place by place, "Sent" belongs to plans without programs, and the other ends are
    // held only to the number they claim, if they name one.
    const std::string& text = end.text;
    std::size_t places = plan.places.size();
    if (text.rfind("Verified ", 0) == 0) {
      const std::set<std::string> notStored = listedAfter(text, " Not stored: ");
      const std::set<std::string> notReadBack = listedAfter(text, " Not read back: ");
      // An instrument that falls silent once programs come gives the engine nothing to tell a
      // program refused from one stored, so "not stored" would be a claim without grounds.
      if (!notStored.empty() && drawn_.faults.silentAfterPrograms) {
        fail("an instrument that stopped answering called the programs not stored: '" + text + "'");
      }
      std::size_t verified = 0;
      // Each place falls into one of three groups: named not stored, named not read back, or
      // neither and thus verified. The first two must not name a place whose program did come
      // back.
      for (const Place& place : plan.places) {
        const std::string location = instrument::locationOf(place);
        if (notStored.count(location) > 0) {
          if (readBackWith(place, program.at(place), handedFrom, backedUp)) {
            fail(location + " read back with its program, yet named not stored");
          }
          continue;
        }
        if (notReadBack.count(location) > 0) {
          if (readBackWith(place, program.at(place), handedFrom, backedUp)) {
            fail(location + " read back with its program, yet named not read back");
          }
          continue;
        }
        ++verified;
        // Two things are asked of a verified place: that it holds the program now, and that an
        // answer showed it after the delivery. Memory alone would also match where the place held
        // the same program from the start.
        if (world_.memory(place) != program.at(place)) {
          fail(location + " reported verified but holds another program");
        }
        if (!answeredSinceDelivery(place, program.at(place), handedFrom)) {
          fail(location + " reported verified with no answer of its program since its delivery");
        }
      }
      // With five places, one named not stored and one not read back, the text must begin
      // "Verified 3 of 5 programs." The outcome must be complete exactly when no place was left
      // out of the count.
      const std::string want =
          "Verified " + std::to_string(verified) + " of " + std::to_string(places) + " programs.";
      if (text.rfind(want, 0) != 0) fail("'" + text + "' does not count " + want);
      if ((verified == places) != (end.outcome == instrument::Outcome::complete)) {
        fail("the outcome does not match '" + text + "'");
      }
      return;
    }
    if (text.rfind("Sent ", 0) == 0) {
      if (places > 0) fail("a send of programs ended '" + text + "' without reading them back");
      return;
    }
    // Both outcomes speak for a send that ran to its end, and such a send must have given one of
    // the two lines handled above. One that was stopped or broke off passes on to the checks of
    // its count.
    if (end.outcome == instrument::Outcome::complete ||
        end.outcome == instrument::Outcome::incomplete) {
      fail("a send ended without its verified line: '" + text + "'");
    }
    const std::string silent = "The instrument stopped answering: verified ";
    if (text.rfind(silent, 0) == 0) {
      const std::size_t claimed = std::stoul(text.substr(silent.size()));
      // Counts what the places hold by now. That can be more than was verified, as a program may
      // be stored without its answer having come, so the claim is only checked from above.
      std::size_t holding = 0;
      for (const Place& place : plan.places) holding += world_.memory(place) == program.at(place);
      if (claimed > holding) fail("'" + text + "' claims more than the instrument holds");
      return;
    }
    const std::size_t at = text.find(" programs verified");
    if (at == std::string::npos) return;
    // Finds the number before " of ": in "3 of 5 programs verified" the search backwards lands
    // behind the 3, the loop steps back over its digits, and the conversion stops at the space
    // that follows.
    std::size_t start = text.rfind(" of ", at);
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    const std::size_t claimed = std::stoul(text.substr(start));
    std::size_t holding = 0;
    for (const Place& place : plan.places) holding += world_.memory(place) == program.at(place);
    if (claimed > holding) fail("'" + text + "' claims more than the instrument holds");
  }

  // A place read back: an answer holding its program reached the engine after its last
  // delivery and after the first request for it that followed a delivery; a copy of the
  // backup's answer sooner after that request than an answer can come is none.
  bool readBackWith(const Place& place, const Bytes& wanted, std::size_t handedFrom,
                    const std::map<Place, Bytes>* backedUp) {
    // `delivered` moves on with each later delivery, while `asked` stays at the first request
    // after the first one. An answer must come after the former and no sooner than the latter.
    std::optional<Millis> delivered;
    std::optional<Millis> asked;
    for (std::size_t index = handedFrom; index < world_.handed().size(); ++index) {
      const Handed& entry = world_.handed()[index];
      if (!isRequest(entry.bytes) && placeOf(entry.bytes) == place) delivered = entry.at;
      if (delivered && !asked && requestedPlace(entry.bytes) == place) asked = entry.at;
    }
    const auto found = world_.answersDelivered().find(place);
    if (!delivered || !asked || found == world_.answersDelivered().end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const Answered& answer) {
      // A place may have held the wanted program before the send, so a late answer to the backup's
      // request looks just like a read-back. If it comes sooner after the request than any answer
      // can, it is taken for that copy. A restore passes no backup, and then the test is left out.
      const bool backupCopy = backedUp != nullptr && backedUp->at(place) == answer.bytes &&
                              answer.at < *asked + instrument::kSoonestAnswerMs;
      return answer.at > *delivered && answer.at >= *asked && answer.bytes == wanted && !backupCopy;
    });
  }

  // "Stopped answering": nothing came from the instrument since the programs of the last
  // places given up reached it.
  void silenceWasSilence(const Finished& end, const std::vector<Handed>& handed,
                         std::size_t firstProgram) {
    if (end.text.rfind("The instrument stopped answering", 0) != 0) return;
    // The delivery time is when a message starts on its way; on a cable the program has arrived
    // only after its own length on the wire, so that is added. Requests and messages that are no
    // programs are passed over.
    std::vector<Millis> arrivals;  // each program's, in the order sent
    for (std::size_t index = firstProgram; index < handed.size(); ++index) {
      if (isRequest(handed[index].bytes) || !placeOf(handed[index].bytes)) continue;
      const Millis cable = drawn_.settings.cable ? cableTime(handed[index].bytes.size()) : 0;
      arrivals.push_back(handed[index].at + cable);
    }
    // Giving up so many in a row takes at least that many programs. This also keeps the index
    // below from going under zero.
    if (arrivals.size() < instrument::kGivenUpInARow) {
      fail("'" + end.text + "' after " + std::to_string(arrivals.size()) + " programs");
      return;
    }
    // The first of the last programs given up: if the limit were three, five arrivals would give
    // the third. An answer from any place at or after that moment shows that the instrument was
    // not silent.
    const Millis since = arrivals[arrivals.size() - instrument::kGivenUpInARow];
    for (const auto& [place, answers] : world_.answersDelivered()) {
      for (const Answered& answer : answers) {
        if (answer.at >= since) {
          fail("'" + end.text + "' though " + instrument::locationOf(place) + " answered at " +
               std::to_string(answer.at));
        }
      }
    }
  }

  // A backup given up on a place: only after three requests, none of which was answered
  // within its wait (counted from when it went out).
  void backupGivenUpFairly(const Finished& end, const std::vector<Handed>& handed) {
    const std::string marker = "did not answer the backup request for ";
    const std::size_t at = end.text.find(marker);
    if (at == std::string::npos) return;
    std::string location = end.text.substr(at + marker.size());
    if (!location.empty() && location.back() == '.') location.pop_back();
    // Finds the place by comparing names with those of the requests made, so the text need not be
    // parsed. If none matches, `asked` stays empty and the count below reports it.
    std::vector<Millis> asked;
    Place place;
    for (const Handed& entry : handed) {
      const auto requested = requestedPlace(entry.bytes);
      if (requested && instrument::locationOf(*requested) == location) {
        asked.push_back(entry.at);
        place = *requested;
      }
    }
    if (asked.size() < instrument::kBackupTries) {
      fail("gave up the backup of " + location + " after " + std::to_string(asked.size()) +
           " requests");
    }
    const Millis wait = answerWait(drawn_.settings);
    // Each of this send's requests opens a window as long as the engine's wait, cable included. An
    // answer right at the end of it is already late; one inside it means the engine gave up on a
    // place that had answered.
    const auto found = world_.answersDelivered().find(place);
    if (found == world_.answersDelivered().end()) return;
    for (const Answered& answer : found->second) {
      for (const Millis request : asked) {
        if (answer.at >= request && answer.at < request + wait) {
          fail("gave up the backup of " + location + ", which answered within a wait");
        }
      }
    }
  }

  // Verified means read back: an answer holding the program reached the engine after the
  // program was last delivered to the place, not one of before that happens to match.
  bool answeredSinceDelivery(const Place& place, const Bytes& wanted, std::size_t handedFrom) {
    // Asks less than `readBackWith`: no request is needed, and a copy of the backup is not ruled
    // out. That one is used to contradict the engine when it denies a program came back, so it
    // must be the stricter.
    std::optional<Millis> delivered;
    for (std::size_t index = handedFrom; index < world_.handed().size(); ++index) {
      const Handed& entry = world_.handed()[index];
      if (!isRequest(entry.bytes) && placeOf(entry.bytes) == place) delivered = entry.at;
    }
    const auto found = world_.answersDelivered().find(place);
    if (!delivered || found == world_.answersDelivered().end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const Answered& answer) {
      return answer.at > *delivered && answer.bytes == wanted;
    });
  }

  void leftOutUnwritten(const std::set<Place>& leftOut) {
    for (const Write& write : world_.writes()) {
      if (leftOut.count(write.place) > 0) {
        fail(instrument::locationOf(write.place) + " held its program already, yet was sent");
      }
    }
  }

  // The backup must be the programs of all the plan's places, joined in the plan's order, even
  // those a send then leaves out because they hold their program already. `before` needs an entry
  // for each place.
  void backupWasMemory(const Plan& plan, const std::map<Place, Bytes>& before,
                       const std::vector<Action>& actions) {
    for (const auto& backup : all<instrument::BackupReady>(actions)) {
      Bytes want;
      for (const Place& place : plan.places) {
        want.insert(want.end(), before.at(place).begin(), before.at(place).end());
      }
      if (backup.bytes != want) fail("the backup is not what the instrument held before");
    }
  }

  // Messages go no sooner than the pause after the last: a paced send's, and around a
  // message that is no program, the owner's or its default; between two programs read back,
  // the owner's when chosen. A read-back request goes after its program's delivery.
  void pacing(const std::vector<Handed>& handed, bool readBack) {
    const instrument::Settings& settings = drawn_.settings;
    // The pause between two programs that are read back may be zero, unless the owner chose one. A
    // paced send keeps the full pause everywhere.
    const Millis least = !readBack || settings.pauseChosen ? settings.pause : 0;
    const Handed* last = nullptr;
    bool lastWasProgram = false;
    std::set<Place> delivered;
    for (const Handed& entry : handed) {
      // Before the first message, requests belong to the backup and are free. After it, a request
      // may only ask for a place whose program has gone out. Requests do not become `last`, so
      // pauses are measured between the messages around them.
      if (const auto asked = requestedPlace(entry.bytes)) {
        if (last && !delivered.count(*asked)) {
          fail("a read-back of " + instrument::locationOf(*asked) + " before its delivery");
        }
        continue;
      }
      const bool program = placeOf(entry.bytes).has_value();
      if (program) delivered.insert(*placeOf(entry.bytes));
      // The message before needs its time on the cable as well, and the pause starts only then:
      // after a program of 4690 bytes and with a pause of 100 ms, the next may start 1601 ms after
      // it did.
      const Millis cable = last && settings.cable ? cableTime(last->bytes.size()) : 0;
      // The shorter pause needs a program on both sides; next to any other message the setting's
      // pause applies in full.
      const Millis pause = readBack && program && lastWasProgram ? least : settings.pause;
      if (last && entry.at - last->at < pause + cable) {
        fail("two messages " + std::to_string(entry.at - last->at) + " ms apart");
      }
      last = &entry;
      lastWasProgram = program;
    }
  }

 private:
  const Drawn& drawn_;
  World& world_;
  SessionResult& result_;
};

// Checks a fetch in two parts: what the file holds and the end says about it, and then, for a
// fetch that nothing cut short, whether each place was asked for often enough before it was given
// up.
void checkFetch(const Drawn& drawn, World& world, Checker& check, const Finished& end) {
  const auto received = all<instrument::Received>(world.actions());
  std::set<Place> inFile;
  for (const auto& file : received) {
    for (const Bytes& message : messagesOf(file.bytes)) {
      const auto place = placeOf(message);
      if (!place) {
        check.fail("a fetched file holds a message that is no whole answer");
        continue;
      }
      if (!inFile.insert(*place).second) check.fail("a fetched file holds a place twice");
      if (std::find(drawn.places.begin(), drawn.places.end(), *place) == drawn.places.end()) {
        check.fail("a fetched file holds " + instrument::locationOf(*place) + ", not asked for");
      }
      // Comparing with the memory as it is now is fair, as `runSession` also requires that a fetch
      // writes nothing.
      if (message != world.memory(*place)) check.fail("a fetched program differs from the memory");
    }
  }
  if (received.size() > 1) check.fail("two received files");
  // The edit buffer fetched alone has a sentence of its own, without a count.
  if (end.text.rfind("Received ", 0) == 0 && end.text != "Received the edit buffer.") {
    const std::string want = "Received " + std::to_string(inFile.size()) + " of " +
                             std::to_string(drawn.places.size()) + " programs.";
    if (end.text.rfind(want, 0) != 0) check.fail("'" + end.text + "' does not count " + want);
    const std::set<std::string> missing = listedAfter(end.text, " Missing: ");
    for (const Place& place : drawn.places) {
      const std::string location = instrument::locationOf(place);
      // A bank that is missing whole may be named by itself, so the first word of the location
      // counts as well: "U1" stands for "U1 P5".
      const bool named =
          missing.count(location) > 0 || missing.count(location.substr(0, location.find(' '))) > 0;
      if (inFile.count(place) == 0 && !named) check.fail(location + " neither received nor named");
      if (inFile.count(place) > 0 && missing.count(location) > 0)
        check.fail(location + " received and named missing");
    }
    // What is named missing can be fetched again as it stands: the places not received.
    const std::string marker = " Missing: ";
    if (const std::size_t at = end.text.find(marker); at != std::string::npos) {
      std::vector<Place> notReceived;
      for (const Place& place : drawn.places) {
        if (inFile.count(place) == 0) notReceived.push_back(place);
      }
      // The comparison includes the order: read back as places, the list must give those not
      // received in the order they were asked for.
      if (instrument::placesFromText(end.text.substr(at + marker.size())).places != notReceived)
        check.fail("'" + end.text + "' names other places than those not received");
    }
  }
  if (end.text.rfind("The instrument does not answer", 0) == 0 && !inFile.empty()) {
    check.fail("called silent with programs received");
  }
  // A bank is given up only after three requests in a row had no answer by then.
  std::vector<Millis> asked(drawn.places.size(), -1);
  // Notes when each place was first asked for; -1 stays for one never asked. An entry that is no
  // request skips the inner loop through its condition.
  for (const Handed& entry : world.handed()) {
    const auto place = requestedPlace(entry.bytes);
    for (std::size_t index = 0; place && index < drawn.places.size(); ++index) {
      if (drawn.places[index] == *place && asked[index] < 0) asked[index] = entry.at;
    }
  }
  // A stop, a lost port or input, or a refused message may end the asking anywhere, so the rules
  // on giving up fairly say nothing then.
  if (end.outcome == instrument::Outcome::stopped || world.portLost() || world.inputLost() ||
      drawn.faults.failingSend)
    return;
  // Takes one bank at a time, as a run of neighbouring places of the same kind and bank. The edit
  // buffer forms a run of its own.
  for (std::size_t start = 0; start < drawn.places.size();) {
    std::size_t stop = start;
    auto sameBank = [&](std::size_t index) {
      return drawn.places[index].kind == drawn.places[start].kind &&
             drawn.places[index].bankId == drawn.places[start].bankId;
    };
    while (stop < drawn.places.size() && sameBank(stop)) ++stop;
    // Steps over the places asked for or received, so it ends at the first that was neither. If
    // that lies before the end of the bank, the rest of the bank was given up.
    std::size_t lastAsked = start;
    while (lastAsked < stop && (asked[lastAsked] >= 0 || inFile.count(drawn.places[lastAsked])))
      ++lastAsked;
    if (lastAsked < stop) {
      if (lastAsked == start) {
        check.fail("a bank never asked for");
      } else {
        // Counts from the last request and leaves out the cable's time, so it is never later than
        // the engine's own wait and blames it for no answer that came in the difference.
        const Millis gaveUp = asked[lastAsked - 1] + instrument::kAnswerWaitMs;
        // The last three places asked for, or fewer when the bank had fewer: with a bank starting
        // at 0 and the first unasked place at 5, these are 2, 3 and 4.
        const std::size_t first = lastAsked >= start + 3 ? lastAsked - 3 : start;
        for (std::size_t index = first; index < lastAsked; ++index) {
          const auto found = world.answersDelivered().find(drawn.places[index]);
          if (found == world.answersDelivered().end()) continue;
          for (const Answered& answer : found->second) {
            if (answer.at <= gaveUp)
              check.fail("gave up on a bank whose " + instrument::locationOf(drawn.places[index]) +
                         " had answered");
          }
        }
      }
    } else {
      // Every place asked: what did not come was asked again, three times in all, unless
      // three requests in a row went unanswered (the rule that ends a bank) or three or
      // more were missing (a later pass may end the bank so).
      std::vector<std::pair<Place, Millis>> requests;  // the bank's, in the order made
      // Unlike `asked`, which keeps first requests only, this lists each repetition too, in the
      // order handed over.
      for (const Handed& entry : world.handed()) {
        const auto place = requestedPlace(entry.bytes);
        for (std::size_t index = start; place && index < stop; ++index) {
          if (drawn.places[index] == *place) requests.emplace_back(*place, entry.at);
        }
      }
      auto answeredBy = [&](const Place& place, Millis from, Millis by) {
        const auto found = world.answersDelivered().find(place);
        if (found == world.answersDelivered().end()) return false;
        return std::any_of(found->second.begin(), found->second.end(), [&](const Answered& answer) {
          return answer.at >= from && answer.at <= by;
        });
      };
      // Slides over each three requests in a row and looks whether none of them was answered by
      // the end of the last one's wait. With fewer than three requests the loop does not run and
      // the bank counts as not silent.
      bool silentRow = false;
      for (std::size_t last = 2; last < requests.size() && !silentRow; ++last) {
        const Millis by = requests[last].second + answerWait(drawn.settings);
        silentRow = !answeredBy(requests[last - 2].first, requests[last - 2].second, by) &&
                    !answeredBy(requests[last - 1].first, requests[last - 1].second, by) &&
                    !answeredBy(requests[last].first, requests[last].second, by);
      }
      std::vector<Place> missing;
      for (std::size_t index = start; index < stop; ++index) {
        if (inFile.count(drawn.places[index]) == 0) missing.push_back(drawn.places[index]);
      }
      for (const Place& place : missing) {
        const auto asked = static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(),
                          [&](const auto& request) { return request.first == place; }));
        // The exact number of tries is demanded only where no rule could have ended the bank
        // early: no silent row, and fewer missing than such a row needs.
        if (!silentRow && missing.size() < instrument::kUnansweredInARow &&
            asked != instrument::kBackupTries) {
          check.fail(instrument::locationOf(place) + " named missing after " +
                     std::to_string(asked) + " requests");
        }
      }
    }
    start = stop;
  }
}

void checkRecording(const Drawn& drawn, World& world, Checker& check) {
  std::vector<Bytes> whole;
  for (const Bytes& message : drawn.dumped) {
    if (!instrument::isBrokenProgram(message)) whole.push_back(message);
  }
  const auto received = all<instrument::Received>(world.actions());
  if (received.empty()) return;
  const std::vector<Bytes> kept = messagesOf(received.front().bytes);
  // The recording may stop before the last message, so it only has to be the beginning of the
  // whole ones. The sizes are compared first, as std::equal would otherwise read past the end of
  // `whole`.
  if (kept.size() > whole.size() || !std::equal(kept.begin(), kept.end(), whole.begin())) {
    check.fail("the recording is not the whole messages sent, in order");
  }
}

// What the session handed over and said, for a failing seed replayed alone.
void trace(const World& world) {
  // Writes all the world has recorded so far to the error stream, so in a session of several jobs
  // each later trace repeats the earlier ones. A hand-over shows two times: when the engine handed
  // the message over, and when it was due to go out.
  for (const Handed& entry : world.handed()) {
    std::cerr << "handed " << entry.bytes.size() << " bytes at " << entry.handedAt << " for "
              << entry.at;
    if (const auto place = requestedPlace(entry.bytes))
      std::cerr << ", asking for " << instrument::locationOf(*place);
    std::cerr << "\n";
  }
  for (const auto& [place, answers] : world.answersDelivered()) {
    for (const Answered& answer : answers)
      std::cerr << instrument::locationOf(place) << " answered at " << answer.at << "\n";
  }
  for (const Action& action : world.actions()) {
    if (const auto* status = std::get_if<instrument::Status>(&action))
      std::cerr << "status: " << status->text << "\n";
    if (const auto* end = std::get_if<Finished>(&action)) std::cerr << "end: " << end->text << "\n";
  }
}

}  // namespace

// Runs the session of one seed and returns what it broke. A fetch and a recording are one engine
// run and return early. The rest are sends, checked by `sendOnce`, and some go on to a restore in
// the same world, with whatever answers and lost connections the send left behind.
SessionResult runSession(std::uint64_t seed) {
  const Drawn drawn = draw(seed);
  SessionResult result;
  result.seed = seed;
  result.description = describe(drawn);
  result.faults = drawn.faultCount;
  World world(seed, drawn.faults, drawn.settings.cable);
  for (const auto& [place, bytes] : drawn.before) world.setMemory(place, bytes);
  Checker check(drawn, world, result);

  if (drawn.job == Job::fetch) {
    Engine engine = Engine::fetch(drawn.places, drawn.settings);
    const bool ran = world.run(engine, drawn.stopAt);
    if (std::getenv("SGRENUM_SIMULATION_TRACE") != nullptr) trace(world);
    const auto end = check.ended(world.actions(), ran);
    check.nothingAfterEnd();
    check.writesWithin({});
    if (end) checkFetch(drawn, world, check, *end);
    // Only a fetch without faults and without a stop has to end complete; a slow instrument alone
    // is no excuse.
    if (end && !drawn.faults.any() && !drawn.stopAt &&
        end->outcome != instrument::Outcome::complete) {
      check.fail("a fetch without faults ended '" + end->text + "'");
    }
    return result;
  }
  if (drawn.job == Job::record) {
    Engine engine = Engine::record(drawn.settings);
    // The messages are scheduled before the engine runs: the first comes at 10 ms, each other 100
    // ms after the one before.
    Millis at = 10;
    for (const Bytes& message : drawn.dumped) {
      world.dumpUnasked(message, at);
      at += 100;
    }
    const bool ran = world.run(engine, drawn.stopAt);
    check.ended(world.actions(), ran);
    check.writesWithin({});
    checkRecording(drawn, world, check);
    return result;
  }

  const Plan plan = planOf(drawn.file);
  std::map<Place, Bytes> program;
  // A message's place is an index into the plan's places. Messages that are no program have none,
  // and are not expected back.
  for (const auto& message : plan.messages) {
    if (message.place) program[plan.places[*message.place]] = message.bytes;
  }
  // One send of the plan, stopped at `stopAt` when given, checked on its own; the events
  // it told.
  // What the session keeps, as the page keeps it, of what each place held before it was
  // first written; and what it held then, by the world.
  instrument::Originals originals;
  std::map<Place, Bytes> beforeWrite;
  auto sendOnce = [&](std::optional<Millis> stopAt) {
    // Taken before the engine starts, as it is the measure for the backup, for what can be left
    // out, and for the originals. Later the send itself changes the memory.
    std::map<Place, Bytes> before;
    for (const Place& place : plan.places) before[place] = world.memory(place);
    // A send that leaves out what the places hold already sends, and verifies, the rest.
    Plan sent = plan;
    std::set<Place> leftOut;
    if (drawn.settings.leaveOutUnchanged) {
      // The test has a side effect: it notes each place it removes. The engine still gets the full
      // `plan` and has to find these places by itself; only the checks use the shortened `sent`.
      std::erase_if(sent.places, [&](const Place& place) {
        if (before.at(place) != program.at(place)) return false;
        leftOut.insert(place);
        return true;
      });
    }
    // The world's lists go on growing through all the jobs of a session. These sizes mark where
    // this send begins, so that the slices below hold nothing of an earlier one.
    const std::size_t actionsFrom = world.actions().size();
    const std::size_t handedFrom = world.handed().size();
    const std::size_t writesFrom = world.writes().size();
    Engine engine = drawn.job == Job::sendPaced ? Engine::sendPaced(plan, drawn.settings)
                                                : Engine::send(plan, drawn.settings);
    const bool ran = world.run(engine, stopAt);
    if (std::getenv("SGRENUM_SIMULATION_TRACE") != nullptr) trace(world);
    std::vector<Action> told(world.actions().begin() + static_cast<std::ptrdiff_t>(actionsFrom),
                             world.actions().end());
    const std::vector<Handed> handed(
        world.handed().begin() + static_cast<std::ptrdiff_t>(handedFrom), world.handed().end());
    const auto end = check.ended(told, ran);
    check.nothingAfterEnd();
    check.writesWithin(plan.places);
    check.pacing(handed, drawn.job != Job::sendPaced);
    check.backupKeptFirst(handed, told, end);
    // What follows concerns backups and programs read back, so a paced send is done here.
    if (drawn.job == Job::sendPaced) return told;
    for (const auto& backup : all<instrument::BackupReady>(told)) {
      originals.backedUp(backup, plan.places);
    }
    for (const Handed& entry : handed) {
      if (const std::optional<Place> place = placeOf(entry.bytes)) {
        // A place outside the plan has no entry in `before`, so it is reported and skipped before
        // the lookups below.
        if (before.count(*place) == 0) {
          check.fail("a program handed to " + instrument::locationOf(*place) +
                     ", outside the plan");
          continue;
        }
        // `emplace` keeps an entry that is there already. In a second send the place holds what
        // the first wrote, and that must not replace what it held before either.
        beforeWrite.emplace(*place, before.at(*place));
        originals.written(*place);
      }
    }
    check.backupWasMemory(plan, before, told);
    if (end) check.backupGivenUpFairly(*end, handed);
    if (end) {
      // The requests that lead the list are the backup's. If nothing but requests went out, this
      // ends at the list's size and no program is counted.
      std::size_t firstProgram = 0;
      while (firstProgram < handed.size() && isRequest(handed[firstProgram].bytes)) ++firstProgram;
      check.silenceWasSilence(*end, handed, firstProgram);
    }
    if (world.writes().size() == writesFrom) check.leftOutUnwritten(leftOut);
    if (!end) return told;
    check.verifiedHeld(sent, *end, program, handedFrom, &before);
    // True when each place held its program already and the file had no other message: places left
    // out are gone from `sent.places`, but their messages stay, so as many messages as places
    // means that all are programs. Such a send must not call itself complete.
    const bool nothingToSend =
        sent.places.empty() && sent.messages.size() == plan.places.size() && !plan.places.empty();
    if (nothingToSend && end->outcome == instrument::Outcome::complete) {
      check.fail("a send of nothing but programs already there ended '" + end->text + "'");
    }
    if (!drawn.faults.any() && !stopAt && !nothingToSend &&
        end->outcome != instrument::Outcome::complete) {
      check.fail("a send without faults ended '" + end->text + "'");
    }
    return told;
  };

  std::vector<Action> told;
  if (drawn.job == Job::sendTwiceAndRestore) {
    // The owner stops the first send half-way, sends again after a while, and puts back
    // what the places held before the first.
    sendOnce(drawn.stopAt.value_or(Random(seed).between(0, 4000)));
    world.reconnect();
    // The programs still on a 5-pin cable when it stopped have reached the instrument:
    // the second backup is checked against what the places hold then.
    const Millis onTheCable = drawn.settings.cable ? 2 * cableTime(4690) : 0;
    // A store from the panel, due some time after the first program came, is done too.
    const Millis panel = drawn.faults.panelStore ? drawn.faults.panelStoreAfter : 0;
    // On a cable two programs may still be under way, 2 x 1501 = 3002 ms, which is added along
    // with the panel's delay to a random wait of up to five seconds.
    world.pass(Random(seed + 1).between(0, 5000) + onTheCable + panel);
    told = sendOnce(std::nullopt);
  } else {
    told = sendOnce(drawn.stopAt);
  }
  if (drawn.job != Job::sendAndRestore && drawn.job != Job::sendTwiceAndRestore) return result;
  world.reconnect();  // a port that went away during the send is back for the restore
  if (originals.empty()) return result;
  // The owner reads the outcome and answers the question, or clicks at once: late
  // answers of the send may still be on their way.
  world.pass(Random(seed).between(0, 5000));
  std::vector<Bytes> saved = messagesOf(originals.bytes());
  const std::vector<Place> kept = originals.places();
  // The saved messages and the kept places run in parallel, so one index serves both. This tests
  // the kept originals before anything is restored from them.
  for (std::size_t index = 0; index < saved.size(); ++index) {
    const Place& place = kept[index];
    if (saved[index] != beforeWrite.at(place)) {
      check.fail("the originals of " + instrument::locationOf(place) +
                 " are not what it held before it was first written");
    }
  }
  const Plan restorePlan = planOf(saved);
  std::map<Place, Bytes> restored;
  // Relies on the originals holding one program for each place and nothing else, so that message
  // and place share an index.
  for (std::size_t index = 0; index < restorePlan.places.size(); ++index) {
    restored[restorePlan.places[index]] = restorePlan.messages[index].bytes;
  }
  const std::size_t actionsBefore = world.actions().size();
  const std::size_t handedBefore = world.handed().size();
  Engine restoring = Engine::restore(restorePlan, drawn.settings);
  const bool restoredRan = world.run(restoring, std::nullopt);
  if (std::getenv("SGRENUM_SIMULATION_TRACE") != nullptr) trace(world);
  const std::vector<Action> restoreActions(
      world.actions().begin() + static_cast<std::ptrdiff_t>(actionsBefore), world.actions().end());
  const auto restoreEnd = check.ended(restoreActions, restoredRan);
  // The claims of a restore are checked even when it did not succeed whole. No backup is passed,
  // so no answer is set aside as a copy of one.
  if (restoreEnd) check.verifiedHeld(restorePlan, *restoreEnd, restored, handedBefore);
  // Only a restore that calls itself complete has to leave each place as it was before the first
  // write.
  if (restoreEnd && restoreEnd->outcome == instrument::Outcome::complete) {
    for (const Place& place : kept) {
      if (world.memory(place) != beforeWrite.at(place)) {
        check.fail("a whole restore left " + instrument::locationOf(place) +
                   " unlike it was before it was first written");
      }
    }
  }
  return result;
}

// Sends 32 to 128 programs to an instrument that is slow to store but has no fault, so each of
// them must be verified. The time taken is returned as a ratio to a computed floor and not judged
// here.
PaceResult runPaceSession(std::uint64_t seed) {
  Random random(seed);
  PaceResult result;
  result.seed = seed;
  Faults faults;
  // Leaves out 0, an instrument that answers while it stores, so the first text of `kKinds` is
  // empty and not used.
  faults.whileStoring = static_cast<WhileStoring>(random.between(1, 3));
  faults.storeMs = random.chance(50) ? random.between(20, 200) : random.between(20, 2000);
  faults.latencyMs = random.between(1, 20);
  const bool cable = random.chance(20);
  instrument::Settings settings;
  settings.portName = "Prophet X In";
  settings.cable = cable;
  settings.pauseChosen = random.chance(50);
  settings.pause = settings.pauseChosen ? 0 : instrument::kDefaultPauseMs;
  const auto count = static_cast<std::size_t>(random.between(32, 128));
  std::vector<Bytes> file;
  for (std::size_t index = 0; index < count; ++index) {
    // With 128 programs at most, the index stays below 128 and all of them fall into bank 0, each
    // in a place of its own.
    const Place place{sysex::MessageKind::program, static_cast<std::uint8_t>(index / 128),
                      static_cast<std::uint8_t>(index % 128)};
    file.push_back(programFor(place, static_cast<std::uint32_t>(seed * 131 + index)));
  }
  constexpr const char* kKinds[] = {"", "drops", "holds", "answers after storing"};
  std::ostringstream text;
  text << count << " programs, an instrument that " << kKinds[static_cast<int>(faults.whileStoring)]
       << ", storing " << faults.storeMs << " ms, latency " << faults.latencyMs << " ms"
       << (cable ? ", cable" : "") << (settings.pauseChosen ? ", -pause 0" : ", default pause");
  result.description = text.str();

  World world(seed, faults, cable);
  Engine engine = Engine::send(planOf(file), settings);
  const bool ran = world.run(engine, std::nullopt);
  if (std::getenv("SGRENUM_SIMULATION_TRACE") != nullptr) trace(world);
  // Without an end there is no time worth comparing, so the ratio keeps its initial value.
  if (!ran) {
    result.broken.push_back("the send never ended");
    return result;
  }
  const auto ends = all<Finished>(world.actions());
  const std::string want =
      "Verified " + std::to_string(count) + " of " + std::to_string(count) + " programs.";
  if (ends.empty() || ends.back().text != want) {
    result.broken.push_back("ended '" + (ends.empty() ? "" : ends.back().text) + "'");
  }
  // An answer comes 1.5 latencies after its request on average; on a cable the request and
  // the program take their time on the wire (the simulated answers do not).
  const double trip = 1.5 * static_cast<double>(faults.latencyMs) + 1 +
                      static_cast<double>(cable ? cableTime(7) : 0);
  const double perProgram =
      static_cast<double>(faults.storeMs) + trip + static_cast<double>(cable ? cableTime(4690) : 0);
  // Each program is charged two trips, for its backup and for its read-back, and its storing. With
  // 100 ms of storing, a latency of 10 and no cable, a trip is 16 ms and a program takes 16 + 116
  // = 132, so 32 programs give 4224 ms.
  const double floor = static_cast<double>(count) * (trip + perProgram);
  result.ratio = static_cast<double>(world.now()) / floor;
  return result;
}

}  // namespace simulation
