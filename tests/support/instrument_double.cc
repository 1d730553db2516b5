// An instrument double for the end-to-end tests over a real MIDI stack: the simulated
// instrument of the engine's simulation behind a JACK MIDI input and output, through
// RtMidi. Its memory is loaded from a file at the start and saved to one at the end
// (SIGTERM or SIGINT); it logs each request and program it hears, one line each, so that
// a test can wait for a phase of the tool's job.
//
// SIGUSR1 ends it at once, its ports closed as an unplugged device's go.
//
// SIGUSR2 starts a dump, as an owner starts one on the instrument's panel: the bytes of the
// --dump file go out unasked, as they are (programs, other messages, other makers' and
// real-time bytes, a message cut short), one event for each message, each real-time byte
// and each piece of --dump-piece bytes of a longer message, --dump-gap-ms apart; the log
// says "dumped N" once all N bytes went out. With --sensing-ms, an active-sensing byte
// (0xFE) goes out that often from the start, as many instruments send one.
//
//   instrument_double --name NAME --memory FILE --save FILE [--ready FILE] [--log FILE]
//                     [--store-ms N] [--latency-ms N] [--never-stored BANK:PROGRAM]
//                     [--mute yes] [--cut yes] [--seed N]
//                     [--while-storing answers|drops|holds|answers-after]
//                     [--dump FILE] [--dump-piece N] [--dump-gap-ms N] [--sensing-ms N]
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "instrument/place.h"
#include "midi/jack_client.h"
#include "midi/system.h"
#include "simulated_instrument.h"

namespace {

std::atomic<bool> ending{false};
std::atomic<bool> vanishing{false};
std::atomic<bool> dumpAsked{false};
extern "C" void onEnd(int /*signal*/) { ending = true; }
extern "C" void onDump(int /*signal*/) { dumpAsked = true; }
// SIGUSR1: the device unplugged at once, without hearing out what is on its way.
extern "C" void onVanish(int /*signal*/) {
  vanishing = true;
  ending = true;
}

struct Arguments {
  std::string name = "Prophet double";
  std::string memory;
  std::string save;
  std::string ready;
  std::string log;
  simulation::Faults faults;
  std::uint64_t seed = 1;
  std::string dump;
  std::size_t dumpPiece = 256;
  long long dumpGapMs = 1;
  long long sensingMs = 0;
};

bool parse(int argc, char** argv, Arguments& arguments) {
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string option = argv[index];
    const std::string value = argv[index + 1];
    if (option == "--name") {
      arguments.name = value;
    } else if (option == "--memory") {
      arguments.memory = value;
    } else if (option == "--save") {
      arguments.save = value;
    } else if (option == "--ready") {
      arguments.ready = value;
    } else if (option == "--log") {
      arguments.log = value;
    } else if (option == "--store-ms") {
      arguments.faults.storeMs = std::stoll(value);
    } else if (option == "--while-storing") {
      // What comes while a program is stored: requests answered and programs dropped, all
      // dropped, all held until it is stored, or requests held and programs dropped.
      const char* kinds[] = {"answers", "drops", "holds", "answers-after"};
      const auto* found = std::find(std::begin(kinds), std::end(kinds), value);
      if (found == std::end(kinds)) return false;
      arguments.faults.whileStoring =
          static_cast<simulation::WhileStoring>(found - std::begin(kinds));
    } else if (option == "--latency-ms") {
      arguments.faults.latencyMs = std::stoll(value);
    } else if (option == "--mute") {
      arguments.faults.neverPercent = value == "yes" ? 100 : 0;
    } else if (option == "--cut") {
      arguments.faults.cutPercent = value == "yes" ? 100 : 0;
    } else if (option == "--dump") {
      arguments.dump = value;
    } else if (option == "--dump-piece") {
      arguments.dumpPiece = std::max<std::size_t>(1, std::stoul(value));
    } else if (option == "--dump-gap-ms") {
      arguments.dumpGapMs = std::stoll(value);
    } else if (option == "--sensing-ms") {
      arguments.sensingMs = std::stoll(value);
    } else if (option == "--seed") {
      arguments.seed = std::stoull(value);
    } else if (option == "--never-stored") {
      const std::size_t colon = value.find(':');
      arguments.faults.neverStored = instrument::Place{
          sysex::MessageKind::program, static_cast<std::uint8_t>(std::stoi(value.substr(0, colon))),
          static_cast<std::uint8_t>(std::stoi(value.substr(colon + 1)))};
    } else if (option == "--silent") {
      // BANK:FIRST-LAST, ids from 0: the programs whose requests it never answers.
      const std::size_t colon = value.find(':');
      const std::size_t dash = value.find('-', colon);
      const int bank = std::stoi(value.substr(0, colon));
      for (int program = std::stoi(value.substr(colon + 1));
           program <= std::stoi(value.substr(dash + 1)); ++program) {
        arguments.faults.silent.push_back(instrument::Place{sysex::MessageKind::program,
                                                            static_cast<std::uint8_t>(bank),
                                                            static_cast<std::uint8_t>(program)});
      }
    } else {
      return false;
    }
  }
  return (argc % 2) == 1 && !arguments.memory.empty() && !arguments.save.empty();
}

simulation::Bytes readFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Each whole message of `bytes` that answers for a place becomes what the place holds.
void load(simulation::World& world, const simulation::Bytes& bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != 0xF7) ++end;
    const simulation::Bytes message(
        bytes.begin() + static_cast<std::ptrdiff_t>(start),
        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(end + 1, bytes.size())));
    if (const auto place = instrument::answeredPlace(message)) world.setMemory(*place, message);
    start = end + 1;
  }
}

std::string heardLine(const simulation::Bytes& message) {
  if (message.size() == 7 && message[0] == 0xF0 && message[3] == 0x05) {
    return "request " +
           instrument::locationOf({sysex::MessageKind::program, message[4], message[5]});
  }
  if (message.size() == 5 && message[0] == 0xF0 && message[3] == 0x06) return "request edit";
  if (const auto place = instrument::answeredPlace(message)) {
    return "program " + instrument::locationOf(*place);
  }
  return "other " + std::to_string(message.size());
}

// Writes what the double holds to `name`, whole: under another name first, then renamed,
// so that a test that kills the double finds the last whole memory.
bool save(const simulation::World& world, const std::string& name) {
  const std::string writing = name + ".new";
  {
    std::ofstream saved(writing, std::ios::binary);
    for (const auto& [place, bytes] : world.memories()) {
      saved.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    if (!saved) return false;
  }
  return std::rename(writing.c_str(), name.c_str()) == 0;
}

// The events a dump goes out in: each message up to its 0xF7, or to the 0xF0 that cuts it,
// in pieces of at most `piece` bytes; each real-time byte (0xF8-0xFF) alone, inside a
// message too; and each run of other bytes up to the next of those.
std::vector<simulation::Bytes> dumpEvents(const simulation::Bytes& bytes, std::size_t piece) {
  std::vector<simulation::Bytes> events;
  simulation::Bytes event;
  auto flush = [&] {
    if (!event.empty()) events.push_back(std::move(event));
    event.clear();
  };
  for (const std::uint8_t byte : bytes) {
    if (byte >= 0xF8) {
      flush();
      events.push_back({byte});
      continue;
    }
    if (byte == 0xF0) flush();
    event.push_back(byte);
    if (byte == 0xF7 || event.size() >= piece) flush();
  }
  flush();
  return events;
}

void heard(double /*delta*/, std::vector<unsigned char>* message, void* inbox) {
  static_cast<midi::Inbox*>(inbox)->put({message->begin(), message->end()});
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parse(argc, argv, arguments)) {
    std::cerr << "usage: instrument_double --name NAME --memory FILE --save FILE [...]\n";
    return 2;
  }
  std::signal(SIGTERM, onEnd);
  std::signal(SIGINT, onEnd);
  std::signal(SIGUSR1, onVanish);
  std::signal(SIGUSR2, onDump);
  const std::vector<simulation::Bytes> dump = dumpEvents(
      arguments.dump.empty() ? simulation::Bytes{} : readFile(arguments.dump), arguments.dumpPiece);
  std::size_t dumpNext = 0;
  std::size_t dumpedBytes = 0;
  auto dumpDue = midi::Clock::time_point();
  auto sensingDue = midi::Clock::now();
  simulation::World world(arguments.seed, arguments.faults, false);
  load(world, readFile(arguments.memory));

  midi::Inbox inbox;
  RtMidiIn input(RtMidi::UNIX_JACK, arguments.name);
  RtMidiOut output(RtMidi::UNIX_JACK, arguments.name);
  input.ignoreTypes(false, true, true);
  input.setCallback(&heard, &inbox);
  input.openVirtualPort("in");
  output.openVirtualPort("out");
  std::ofstream log;
  if (!arguments.log.empty()) log.open(arguments.log);
  if (!arguments.ready.empty()) std::ofstream(arguments.ready) << "ready\n";

  const midi::Clock::time_point start = midi::Clock::now();
  auto millisOf = [&](midi::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
  };
  // While programs come, and for a while after (the instrument stores them after a time of
  // its own), the memory is saved every so often: a double whose MIDI system stopped may
  // be stuck in RtMidi when it is told to end, and is killed.
  constexpr auto kSaveEvery = std::chrono::milliseconds(100);
  constexpr auto kSavesAfterAProgram = std::chrono::seconds(2);
  auto lastProgram = midi::Clock::time_point();
  auto lastSave = midi::Clock::now();
  // One turn: what came, heard and logged; what is due, answered. Whether anything came.
  auto turn = [&] {
    midi::Clock::time_point until = midi::Clock::now() + std::chrono::milliseconds(5);
    if (const auto next = world.nextEventAt()) {
      until = std::min(until, start + std::chrono::milliseconds(*next));
    }
    if (dumpAsked && dumpNext < dump.size()) until = std::min(until, dumpDue);
    if (arguments.sensingMs > 0) until = std::min(until, sensingDue);
    const auto came = inbox.takeBy(until);
    for (const midi::Arrival& message : came) {
      const std::string line = heardLine(message.bytes);
      if (log.is_open()) log << line << std::endl;
      if (line.rfind("program", 0) == 0) lastProgram = message.at;
      world.hear(message.bytes, millisOf(message.at));
    }
    const auto now = midi::Clock::now();
    if (now - lastProgram < kSavesAfterAProgram && now - lastSave >= kSaveEvery) {
      save(world, arguments.save);
      lastSave = now;
    }
    for (const simulation::Bytes& reply : world.sendsUntil(millisOf(midi::Clock::now()))) {
      output.sendMessage(reply.data(), reply.size());
    }
    for (; dumpAsked && dumpNext < dump.size() && midi::Clock::now() >= dumpDue; ++dumpNext) {
      output.sendMessage(dump[dumpNext].data(), dump[dumpNext].size());
      dumpedBytes += dump[dumpNext].size();
      dumpDue = midi::Clock::now() + std::chrono::milliseconds(arguments.dumpGapMs);
      if (dumpNext + 1 == dump.size() && log.is_open()) {
        log << "dumped " << dumpedBytes << std::endl;
      }
    }
    if (arguments.sensingMs > 0 && midi::Clock::now() >= sensingDue) {
      const std::uint8_t sensing = 0xFE;
      output.sendMessage(&sensing, 1);
      sensingDue = midi::Clock::now() + std::chrono::milliseconds(arguments.sensingMs);
    }
    return !came.empty();
  };
  while (!ending) turn();
  // Told to end just after a tool's last message: on a loaded machine the server may not
  // have delivered it yet. What comes is still heard until nothing has for 200 ms.
  const auto lastAtMost = midi::Clock::now() + std::chrono::seconds(2);
  auto quietFrom = midi::Clock::now();
  while (!vanishing && midi::Clock::now() - quietFrom < std::chrono::milliseconds(200) &&
         midi::Clock::now() < lastAtMost) {
    if (turn()) quietFrom = midi::Clock::now();
  }
  // Saved before the ports close: closing them on a stopped server may never come back.
  const bool saved = save(world, arguments.save);
  // Said in the ready file: a double that then stays inside JACK's library as it leaves
  // holds nothing more the tests need.
  if (saved && !arguments.ready.empty()) std::ofstream(arguments.ready, std::ios::app) << "saved\n";
  // Out of the server's cycles before the ports go, as the tool leaves (takeOutOfJack);
  // else RtMidi's JACK output, which frees its buffer while the cycle under way may still
  // read it, has its port closed first, and that cycle is given the time to end.
  const bool inputOut = midi::takeOutOfJack(input);
  const bool outputOut = midi::takeOutOfJack(output);
  if (!inputOut) input.closePort();
  if (!outputOut) output.closePort();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return saved ? 0 : 1;
}
