#include "cli/talk.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <csignal>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/exit_status.h"
#include "instrument/driver.h"
#include "instrument/engine.h"
#include "instrument/midi_link.h"
#include "instrument/place.h"
#include "instrument/plan.h"
#include "instrument/texts.h"
#include "midi/system.h"
#include "platform/local_time.h"
#include "platform/log.h"

namespace {

using instrument::Millis;

// How often the driver looks up from waiting: for Ctrl-C, and to see the ports still there.
constexpr Millis kLookUpMs = 20;
constexpr Millis kPortCheckMs = 500;
// The numbered names a default backup name tries after its own, within one second.
constexpr int kMostNumberedNames = 99;

// --- Ctrl-C, a kill and a closed terminal ---------------------------------------------

std::atomic<bool> interrupted{false};

// The files a job made and has not filled yet, by name, for a second signal to remove
// before the process ends: a signal handler may only call what is safe there (unlink), so
// each name is kept in a buffer of its own, armed once it is whole.
struct Unfinished {
  static constexpr std::size_t kLongestName = 4096;
  std::array<char, kLongestName> name{};
  std::atomic<bool> armed{false};
};
std::array<Unfinished, 2> unfinishedFiles;

void removeUnfinishedFiles() {
  for (Unfinished& file : unfinishedFiles) {
    if (file.armed.exchange(false)) (void)::unlink(file.name.data());
  }
}

// The first signal stops the job; a second one ends the process at once, as it would have,
// its unfinished files removed first.
extern "C" void onInterrupt(int signal) {
  if (interrupted.exchange(true)) {
    removeUnfinishedFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

// Keeps `name` for a second signal to remove; none when there is no room for it (then a
// second signal leaves that file, as it always did).
Unfinished* keepUnfinished(const std::string& name) {
  for (Unfinished& file : unfinishedFiles) {
    if (file.armed.load() || name.size() >= file.name.size()) continue;
    std::copy(name.begin(), name.end(), file.name.begin());
    file.name[name.size()] = '\0';
    file.armed = true;
    return &file;
  }
  return nullptr;
}

// The signals that stop the job instead of the process while the talk runs, and only then:
// Ctrl-C, a kill, and the terminal closing. The job ends as the owner's stop ends it: the
// files left as promised, the line of how far it came, the MIDI clients closed.
constexpr int kStoppingSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

class InterruptStopsTheJob {
 public:
  InterruptStopsTheJob() {
    interrupted = false;
    for (std::size_t index = 0; index < std::size(kStoppingSignals); ++index) {
      previous_[index] = std::signal(kStoppingSignals[index], onInterrupt);
    }
  }
  ~InterruptStopsTheJob() {
    for (std::size_t index = 0; index < std::size(kStoppingSignals); ++index) {
      std::signal(kStoppingSignals[index], previous_[index]);
    }
  }
  InterruptStopsTheJob(const InterruptStopsTheJob&) = delete;
  InterruptStopsTheJob& operator=(const InterruptStopsTheJob&) = delete;

 private:
  void (*previous_[std::size(kStoppingSignals)])(int) = {};
};

// --- Choosing the ports -----------------------------------------------------------------

std::string directionText(midi::Direction direction) {
  return direction == midi::Direction::input ? "input " : "output";
}

// A name the MIDI system gave (or one asked for by it), as any stream shows it: each
// control character (0x00-0x1F, 0x7F, and U+0080-U+009F in UTF-8) becomes "?", so that a
// line break in a name cannot forge a line in a pipe or a file either.
std::string cleanedName(std::string_view name) {
  std::string cleaned;
  for (std::size_t index = 0; index < name.size(); ++index) {
    const auto byte = static_cast<unsigned char>(name[index]);
    const bool c1 = byte == 0xC2 && index + 1 < name.size() &&
                    static_cast<unsigned char>(name[index + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[index + 1]) <= 0x9F;
    if (c1) ++index;
    cleaned += c1 || byte < 0x20 || byte == 0x7F ? '?' : name[index];
  }
  return cleaned;
}

// A port's line: its name cleaned before the text holding it is split into lines.
std::string portLine(const midi::Port& port) {
  return directionText(port.direction) + " " + port.backEnd + " " + cleanedName(port.name) + "\n";
}

struct Found {
  std::vector<midi::Port> ports;
  std::vector<std::string> tried;
  std::string stopped;  // why a back end's system did not answer, when one did not
};

// The ports of the back end asked for, or of the first that opens and has ports: a device
// bridged from one back end to the other is seen once.
Found findPorts(midi::System& system, const std::string& asked) {
  Found found;
  const std::vector<std::string> all = system.backEnds();
  for (const std::string& backEnd : all) {
    if (!asked.empty() && backEnd != asked) continue;
    found.tried.push_back(backEnd);
    platform::Result<std::vector<midi::Port>> ports = system.ports(backEnd);
    if (!ports.ok() && ports.failure().message == midi::kJackStopped) {
      found.stopped = midi::kJackStopped;
      return found;
    }
    if (ports.ok() && !ports.value().empty()) {
      found.ports = std::move(ports.value());
      return found;
    }
  }
  if (!asked.empty() && found.tried.empty()) found.tried.push_back(asked);
  return found;
}

std::string triedText(const Found& found) { return listedWords(found.tried, "and"); }

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

// The device a port belongs to, as its name tells, ignoring case: on JACK a port is
// "client:port", and a program with ports of both directions may have two clients, JACK
// naming the second "client-01".
std::string deviceOf(const std::string& name) {
  std::string device = lowered(name.substr(0, name.rfind(':')));
  const std::size_t size = device.size();
  if (size > 3 && device[size - 3] == '-' &&
      std::isdigit(static_cast<unsigned char>(device[size - 2])) &&
      std::isdigit(static_cast<unsigned char>(device[size - 1]))) {
    device.resize(size - 3);
  }
  return device;
}

std::vector<const midi::Port*> portsOf(const Found& found, midi::Direction direction) {
  std::vector<const midi::Port*> ports;
  for (const midi::Port& port : found.ports) {
    if (port.direction == direction) ports.push_back(&port);
  }
  return ports;
}

// The port of `direction` `wanted` names: the one whose name it is, ignoring case, or the
// only one whose name contains it; none for no port or several.
const midi::Port* portByName(const Found& found, midi::Direction direction,
                             const std::string& wanted,
                             std::vector<const midi::Port*>* containing) {
  const std::string part = lowered(wanted);
  std::vector<const midi::Port*> matching;
  for (const midi::Port* port : portsOf(found, direction)) {
    const std::string name = lowered(port->name);
    if (name == part) return port;
    if (name.find(part) != std::string::npos) matching.push_back(port);
  }
  if (containing != nullptr) *containing = matching;
  return matching.size() == 1 ? matching.front() : nullptr;
}

// The port of `direction` for `wanted`: by its name (portByName); or, when `wanted` is the
// whole name of a port of the other direction, the one port of `direction` of that port's
// device (JACK names a device's input and output apart by their ends).
const midi::Port* portFor(const Found& found, midi::Direction direction, const std::string& wanted,
                          std::vector<const midi::Port*>* containing = nullptr) {
  if (const midi::Port* port = portByName(found, direction, wanted, containing)) return port;
  const midi::Direction other =
      direction == midi::Direction::input ? midi::Direction::output : midi::Direction::input;
  const midi::Port* named = nullptr;
  for (const midi::Port* port : portsOf(found, other)) {
    if (lowered(port->name) == lowered(wanted)) named = port;
  }
  if (named == nullptr) return nullptr;
  const midi::Port* partner = nullptr;
  for (const midi::Port* port : portsOf(found, direction)) {
    if (deviceOf(port->name) != deviceOf(named->name)) continue;
    if (partner != nullptr) return nullptr;
    partner = port;
  }
  return partner;
}

// The port of `direction` whose name contains `wanted`, ignoring case; one whose name is
// `wanted` wins over those that only contain it, and the whole name of a port of the other
// direction names its device's. Else the ERROR text, the names that would pick one, and
// the ports.
platform::Result<midi::Port> portNamed(const Found& found, midi::Direction direction,
                                       const std::string& wanted, bool outputOnly) {
  std::vector<const midi::Port*> containing;
  if (const midi::Port* port = portFor(found, direction, wanted, &containing)) return *port;
  const std::string kind = direction == midi::Direction::input ? "input" : "output";
  const std::string shownWanted = cleanedName(wanted);
  std::string text;
  if (containing.empty()) {
    text = "ERROR: No MIDI " + kind + "'s name contains \"" + shownWanted + "\".";
  } else {
    text = "ERROR: " + std::to_string(containing.size()) + " MIDI " + kind + "s' names contain \"" +
           shownWanted + "\"; name one of them";
    // The names of those that a -port picks, with their other direction when it is needed.
    std::vector<std::string> working;
    for (const midi::Port* port : containing) {
      const bool both = outputOnly || portFor(found, midi::Direction::input, port->name) != nullptr;
      if (both && portFor(found, midi::Direction::output, port->name) != nullptr) {
        working.push_back("\"" + cleanedName(port->name) + "\"");
      }
    }
    text += working.empty() ? "." : ": " + listedWords(working, "or") + ".";
  }
  if (found.ports.empty()) {
    text += " There are no MIDI ports (tried " + triedText(found) + ").\n";
  } else {
    text += " The MIDI ports:\n";
    for (const midi::Port& port : found.ports) text += "    " + portLine(port);
  }
  return platform::Failure{platform::Channel::standardError, text};
}

// --- Saying what happens ----------------------------------------------------------------

// Each line of `text` as `stream` shows it, for a text of several lines whose names were
// cleaned as they went in: on a terminal nothing in it can steer the terminal.
std::string shownLines(const platform::OutputStream& stream, std::string_view text) {
  std::string lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines += platform::shown(stream, text.substr(0, end));
    if (end < text.size()) lines += '\n';
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// The outcome lines on standard output (-q none, -s the last only); on a terminal, one
// progress line on standard error, rewritten in place and cleared before anything else.
class Reporter {
 public:
  Reporter(const Options& options, platform::Console console)
      : console_(console),
        quiet_(options.quiet),
        summary_(options.summary),
        showsProgress_(console.err.isTerminal() && !options.quiet) {}

  void line(const std::string& text) {
    if (quiet_ || summary_) return;
    clearProgress();
    console_.out.write(platform::shownLine(console_.out, text + "\n"));
  }
  void last(const std::string& text) {
    clearProgress();
    if (!quiet_) console_.out.write(platform::shownLine(console_.out, text + "\n"));
  }
  /// The job's last line: an ERROR when it failed, a NOTE when there was nothing to do.
  void outcome(const instrument::Finished& finished) {
    switch (finished.outcome) {
      case instrument::Outcome::failed:
        return error("ERROR: " + finished.text + "\n");
      case instrument::Outcome::unchanged:
        return error("NOTE: " + finished.text + "\n");
      default:
        return last(finished.text);
    }
  }
  /// One line, "\n" at its end: a line break inside it, from a name, is no line of its own.
  void error(const std::string& text) {
    clearProgress();
    console_.err.write(platform::shownLine(console_.err, text));
  }
  /// Lines whose names were shown as the stream shows them before they were joined.
  void errorLines(const std::string& text) {
    clearProgress();
    console_.err.write(shownLines(console_.err, text));
  }
  void status(const std::string& text) {
    status_ = text;
    drawProgress();
  }
  void progress(const instrument::Progress& progress) {
    counts_ = progress;
    drawProgress();
  }
  void clearProgress() {
    if (!shown_) return;
    console_.err.write("\r\x1b[K");
    shown_ = false;
  }

 private:
  void drawProgress() {
    if (!showsProgress_) return;
    std::string text = "\r" + platform::shown(console_.err, status_);
    if (counts_.planned > 0) {
      text += " (" + std::to_string(counts_.done) + " of " + std::to_string(counts_.planned) + ")";
    }
    console_.err.write(text + "\x1b[K");
    shown_ = true;
  }

  platform::Console console_;
  bool quiet_;
  bool summary_;
  bool showsProgress_;
  bool shown_ = false;
  std::string status_;
  instrument::Progress counts_;
};

// --- Driving the engine -----------------------------------------------------------------

// Whether `bytes` is a Program Dump Request or an Edit Buffer Dump Request.
bool isDumpRequest(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 5) {
    const auto request = instrument::editBufferDumpRequest();
    return std::equal(bytes.begin(), bytes.end(), request.begin());
  }
  if (bytes.size() == 7) {
    const auto request = instrument::programDumpRequest(bytes[4], bytes[5]);
    return std::equal(bytes.begin(), bytes.end(), request.begin());
  }
  return false;
}

// RtMidi has no timestamps: a message goes out as it is handed over, when it is due.
class RtMidiOutput final : public instrument::OutputPort {
 public:
  RtMidiOutput(midi::Connection& port, std::function<Millis()> clock)
      : port_(port), clock_(std::move(clock)) {}

  instrument::HandOver send(const instrument::Send& send, Millis /*now*/) override {
    // A message is taken once the system delivered it, so that one it held when it stopped
    // is not counted as sent; a request is counted by no line, and need not wait.
    const midi::Written written = port_.send(send.bytes, !isDumpRequest(send.bytes));
    switch (written.end) {
      case midi::Written::End::taken:
        return instrument::Taken{clock_()};
      case midi::Written::End::left:
        // The stop asked ends the job before the port would tell of it.
        return instrument::Later{};
      case midi::Written::End::refused:
        break;
    }
    // A write that failed because the port went away is the port's loss: the engine hears
    // of it as of any port that goes, and the message was not handed over.
    if (!port_.present()) {
      lostOnWrite_ = true;
      return instrument::Later{};
    }
    return instrument::Refused{written.reason};
  }
  /// True once, after a write found the port gone.
  bool takeLostOnWrite() { return std::exchange(lostOnWrite_, false); }

 private:
  midi::Connection& port_;
  std::function<Millis()> clock_;
  bool lostOnWrite_ = false;
};

// What the command line hears while a job runs: the input's events, with the time each
// came, Ctrl-C, and ports that went away. One thread waits for them and drives the engine.
class CommandLineInputs final : public instrument::InputSource {
 public:
  CommandLineInputs(midi::Connection& port, midi::Inbox& inbox)
      : port_(port), inbox_(inbox), start_(midi::Clock::now()) {}

  Millis now() override { return millisOf(midi::Clock::now()); }

  /// The output whose writes may find the port gone.
  void watchWrites(RtMidiOutput& output) { output_ = &output; }

  std::vector<instrument::EngineInput> waitUntil(std::optional<Millis> until) override {
    for (;;) {
      if (interrupted.load()) return {instrument::StopAsked{}};
      if (output_ != nullptr && output_->takeLostOnWrite()) {
        return {instrument::Lost{instrument::PortSide::output}};
      }
      // Cheap to ask, so asked at every look: a server gone ends the job at once.
      if (std::optional<std::string> why = port_.stopped()) {
        return {instrument::SystemStopped{*why}};
      }
      if (now() >= portCheck_) {
        portCheck_ = now() + kPortCheckMs;
        if (!port_.present()) return {instrument::Lost{instrument::PortSide::output}};
      }
      Millis limit = now() + kLookUpMs;
      if (until) limit = std::min(limit, *until);
      std::vector<instrument::EngineInput> heard;
      for (midi::Arrival& event : inbox_.takeBy(timeOf(limit))) {
        heard.emplace_back(instrument::Heard{millisOf(event.at), std::move(event.bytes)});
      }
      if (!heard.empty() || (until && now() >= *until)) return heard;
    }
  }

 private:
  Millis millisOf(midi::Clock::time_point at) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count();
  }
  midi::Clock::time_point timeOf(Millis at) const { return start_ + std::chrono::milliseconds(at); }

  midi::Connection& port_;
  midi::Inbox& inbox_;
  midi::Clock::time_point start_;
  RtMidiOutput* output_ = nullptr;
  Millis portCheck_ = kPortCheckMs;
};

// Runs `engine` on the port to its end; `onEvent` sees every event, and may end the job
// with an error of its own, which is returned.
using OnEvent = std::function<std::optional<std::string>(const instrument::Event&)>;
std::optional<std::string> drive(instrument::Engine& engine, midi::Connection& port,
                                 midi::Inbox& inbox, const OnEvent& onEvent) {
  CommandLineInputs inputs(port, inbox);
  std::optional<std::string> failure;
  RtMidiOutput output(port, [&] { return inputs.now(); });
  inputs.watchWrites(output);
  instrument::runToEnd(engine, output, inputs, [&](const instrument::Event& event) {
    failure = onEvent(event);
    return !failure;
  });
  return failure;
}

// Stopped while the ports were listed or opened: the job starts and stops, and nothing is
// handed over.
std::optional<std::string> stopAtStart(instrument::Engine& engine, const OnEvent& onEvent) {
  engine.start(0);
  engine.handle(0, instrument::StopAsked{});
  for (const instrument::Event& event : engine.takeEvents()) {
    if (std::optional<std::string> failure = onEvent(event)) return failure;
  }
  return std::nullopt;
}

// --- Files ----------------------------------------------------------------------------

// A file created new before the job, filled once what it holds is whole, and removed when
// it never is: as soon as the job ends, before the MIDI clients close (which may be slow),
// or by a second signal before the process ends.
class NewFile {
 public:
  NewFile(platform::FileSystem& files, std::string name) : files_(files), name_(std::move(name)) {}
  ~NewFile() { removeIfUnfinished(); }
  void removeIfUnfinished() {
    if (!output_ || filled_) return;
    disarm();
    output_.reset();
    (void)files_.remove(name_);
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  std::optional<platform::Failure> create() {
    platform::Result<std::unique_ptr<platform::Output>> created = files_.createNew(name_);
    if (!created.ok()) return created.failure();
    output_ = std::move(created.value());
    unfinished_ = keepUnfinished(name_);
    return std::nullopt;
  }
  /// Creates the file under its name, or, when something has that name, under the first of
  /// "NAME-2.syx", "NAME-3.syx"… that nothing has: each is created exclusively.
  std::optional<platform::Failure> createFirstFree() {
    const std::string first = name_;
    const std::size_t dot = first.rfind(".syx");
    const std::string stem = dot == std::string::npos ? first : first.substr(0, dot);
    const std::string ending = dot == std::string::npos ? "" : first.substr(dot);
    for (int number = 2;; ++number) {
      std::optional<platform::Failure> failure = create();
      if (!failure || !files_.exists(name_) || number > kMostNumberedNames) return failure;
      name_ = stem;
      name_.append("-").append(std::to_string(number)).append(ending);
    }
  }
  std::optional<platform::Failure> fill(const std::vector<std::uint8_t>& bytes) {
    platform::WriteResult written = output_->writeAll(bytes);
    if (written.error) return platform::fatal(*written.error);
    // The backup is kept, and the send may write, only once it is on the disk.
    if (std::optional<platform::Failure> synced = output_->flushToDisk()) return synced;
    if (std::optional<platform::Failure> closed = output_->close()) return closed;
    filled_ = true;
    disarm();
    return std::nullopt;
  }
  const std::string& name() const { return name_; }

 private:
  void disarm() {
    if (unfinished_ != nullptr) unfinished_->armed = false;
    unfinished_ = nullptr;
  }
  Unfinished* unfinished_ = nullptr;
  platform::FileSystem& files_;
  std::string name_;
  std::unique_ptr<platform::Output> output_;
  bool filled_ = false;
};

platform::Result<std::vector<std::uint8_t>> readWhole(platform::FileSystem& files,
                                                      const std::string& name) {
  platform::Result<std::unique_ptr<platform::Input>> opened = files.openForReading(name);
  if (!opened.ok()) return opened.failure();
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    platform::Result<std::size_t> read = opened.value()->read(buffer);
    if (!read.ok()) return read.failure();
    if (read.value() == 0) return bytes;
    bytes.insert(bytes.end(), buffer.begin(),
                 buffer.begin() + static_cast<std::ptrdiff_t>(read.value()));
  }
}

std::string failureLine(const platform::Failure& failure) {
  std::string text = failure.message;
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

// --- The three modes --------------------------------------------------------------------

// The ports -port names, chosen from those listed: the output, and the input unless
// `outputOnly`.
struct Chosen {
  std::optional<midi::Port> input;
  midi::Port output;
  std::string portName;  // the output's, as the texts name it
};

platform::Result<Chosen> choosePorts(const Options& options, midi::System& system,
                                     bool outputOnly) {
  const Found found = findPorts(system, options.midi.name);
  if (!found.stopped.empty()) {
    return platform::fatal("ERROR: The MIDI port could not be opened: " + found.stopped);
  }
  platform::Result<midi::Port> output =
      portNamed(found, midi::Direction::output, options.port, outputOnly);
  if (!output.ok()) return output.failure();
  Chosen chosen{std::nullopt, output.value(), cleanedName(output.value().name)};
  if (!outputOnly) {
    platform::Result<midi::Port> named =
        portNamed(found, midi::Direction::input, options.port, outputOnly);
    if (!named.ok()) return named.failure();
    chosen.input = named.value();
  }
  return chosen;
}

platform::Result<std::unique_ptr<midi::Connection>> openChosen(const Chosen& chosen,
                                                               midi::System& system,
                                                               midi::Inbox& inbox) {
  platform::Result<std::unique_ptr<midi::Connection>> connection =
      system.open(chosen.output.backEnd, chosen.input, chosen.output, inbox);
  if (!connection.ok()) {
    return platform::fatal("ERROR: The MIDI port could not be opened: " +
                           cleanedName(connection.failure().message));
  }
  return connection;
}

int listPorts(const Options& options, platform::Console console, midi::System& system) {
  const Found found = findPorts(system, options.midi.name);
  if (!found.stopped.empty()) {
    console.err.write("ERROR: The MIDI ports could not be listed: " + found.stopped + "\n");
    return kExitFailure;
  }
  if (found.ports.empty()) {
    console.err.write("NOTE: No MIDI inputs or outputs found (tried " + triedText(found) + ").\n");
    return kExitUnchanged;
  }
  if (!options.quiet) {
    for (const midi::Port& port : found.ports) console.out.write(portLine(port));
  }
  return kExitSuccess;
}

instrument::Settings settingsFor(const Options& options, const TalkContext& context,
                                 const std::string& portName) {
  const instrument::Choices choices{options.pause.milliseconds, options.cable, portName,
                                    context.localMillis ? context.localMillis() : 0, ""};
  // RtMidi hands a message on when it is given: it is given when it is due.
  return instrument::settingsFor(choices, 0);
}

int statusOf(instrument::Outcome outcome) {
  switch (outcome) {
    case instrument::Outcome::complete:
      return kExitSuccess;
    case instrument::Outcome::unchanged:
      return kExitUnchanged;
    default:
      return kExitFailure;
  }
}

// The stop line with what the system took and never delivered: those messages are not
// counted as sent, and may or may not have reached the instrument.
std::string withHandedOver(std::string text, std::size_t handed) {
  if (handed == 0) return text;
  for (const std::string start : {"Sending stopped after ", "Stopped after "}) {
    if (text.rfind(start, 0) != 0) continue;
    const std::string messages = " messages";
    const std::size_t end = text.find(messages, start.size());
    if (end == std::string::npos) return text;
    return text.insert(end + messages.size(), " (" + std::to_string(handed) + " more " +
                                                  (handed == 1 ? "was" : "were") +
                                                  " handed to the stopped MIDI system)");
  }
  return text;
}

// What a job runs on: the ports opened, or none when a stop came while they opened.
struct JobPorts {
  std::unique_ptr<midi::Connection> connection;
  midi::Inbox* inbox = nullptr;
};

// Runs the job on the port to its end (or stops it at once, with no port), its status and
// progress on the terminal's line and its last line where it belongs; `onResult` takes
// what the job brings (the received file, the backup) and may end it with an error of its
// own; `settle` removes what was left unfinished, before anything is said; `afterOutcome`
// says more after the last line. Returns the exit status.
int runJob(instrument::Engine& engine, JobPorts& ports, Reporter& report, const OnEvent& onResult,
           const std::function<void()>& settle, const std::function<void()>& afterOutcome = {}) {
  std::optional<instrument::Finished> finished;
  const OnEvent onEvent = [&](const instrument::Event& action) -> std::optional<std::string> {
    if (const auto* status = std::get_if<instrument::Status>(&action)) {
      report.status(status->text);
    } else if (const auto* progress = std::get_if<instrument::Progress>(&action)) {
      report.progress(*progress);
    } else if (const auto* end = std::get_if<instrument::Finished>(&action)) {
      finished = *end;
    } else {
      return onResult(action);
    }
    return std::nullopt;
  };
  const std::optional<std::string> failure =
      ports.connection ? drive(engine, *ports.connection, *ports.inbox, onEvent)
                       : stopAtStart(engine, onEvent);
  settle();
  if (failure) {
    report.error(*failure);
    return kExitFailure;
  }
  if (ports.connection) {
    finished->text = withHandedOver(finished->text, ports.connection->handedNotDelivered());
  }
  report.outcome(*finished);
  if (afterOutcome) afterOutcome();
  return statusOf(finished->outcome);
}

// The ports chosen and opened for a job, or none when a stop came first; the ERROR line
// of why they could not be otherwise.
platform::Result<JobPorts> portsForJob(const Options& options, const TalkContext& context,
                                       midi::Inbox& inbox, bool outputOnly, std::string& portName) {
  portName = cleanedName(options.port);
  platform::Result<Chosen> chosen = choosePorts(options, context.midi, outputOnly);
  if (interrupted.load()) return JobPorts{};
  if (!chosen.ok()) return chosen.failure();
  portName = chosen.value().portName;
  platform::Result<std::unique_ptr<midi::Connection>> connection =
      openChosen(chosen.value(), context.midi, inbox);
  if (interrupted.load()) return JobPorts{};
  if (!connection.ok()) return connection.failure();
  return JobPorts{std::move(connection.value()), &inbox};
}

int fetch(const Options& options, platform::Console console, platform::FileSystem& files,
          const TalkContext& context) {
  Reporter report(options, console);
  const std::vector<instrument::Place>& places = options.fetch.places;
  NewFile received(files, options.outputName);
  if (std::optional<platform::Failure> failure = received.create()) {
    report.error(failureLine(*failure));
    return kExitFailure;
  }
  midi::Inbox inbox;
  std::string portName;
  platform::Result<JobPorts> ports = portsForJob(options, context, inbox, false, portName);
  if (!ports.ok()) {
    received.removeIfUnfinished();
    report.errorLines(failureLine(ports.failure()));
    return kExitFailure;
  }
  instrument::Engine engine =
      instrument::Engine::fetch(places, settingsFor(options, context, portName));
  bool saved = false;
  return runJob(
      engine, ports.value(), report,
      [&](const instrument::Event& action) -> std::optional<std::string> {
        if (const auto* came = std::get_if<instrument::Received>(&action)) {
          if (std::optional<platform::Failure> unsaved = received.fill(came->bytes)) {
            return failureLine(*unsaved);
          }
          saved = true;
        }
        return std::nullopt;
      },
      [&] { received.removeIfUnfinished(); },
      [&] {
        if (saved) report.line("Saved in " + received.name() + ".");
      });
}

instrument::Plan planToSend(const Options& options, const std::vector<std::uint8_t>& bytes) {
  if (options.all) {
    return instrument::planOfFile(bytes, [](const sysex::Message&) { return true; });
  }
  return instrument::planOfFile(bytes,
                                [](const sysex::Message& message) { return message.isPreset(); });
}

int send(const Options& options, platform::Console console, platform::FileSystem& files,
         const TalkContext& context) {
  Reporter report(options, console);
  platform::Result<std::vector<std::uint8_t>> bytes = readWhole(files, options.send);
  if (!bytes.ok()) {
    report.error(failureLine(bytes.failure()));
    return kExitFailure;
  }
  instrument::Plan plan = planToSend(options, bytes.value());
  if (!plan.problem.empty()) {
    report.error("ERROR: " + plan.problem + "\n");
    return kExitFailure;
  }
  if (plan.messages.empty()) {
    report.error("NOTE: " + options.send + " holds no program to send.\n");
    return kExitUnchanged;
  }
  std::size_t start = 0;
  for (std::size_t end; (end = plan.notes.find('\n', start)) != std::string::npos;
       start = end + 1) {
    report.error("NOTE: " + plan.notes.substr(start, end - start) + "\n");
  }

  const bool paced = options.noReadBack;
  instrument::Settings settings = settingsFor(options, context, "");
  settings.leaveOutUnchanged = !options.all;
  const std::string backupName =
      options.backup.empty() ? instrument::backupName(settings.localMillis) : options.backup;
  NewFile backup(files, backupName);
  if (!paced && !plan.places.empty()) {
    // A default name holds the second: a second send within it takes the next free name.
    if (std::optional<platform::Failure> failure =
            options.backup.empty() ? backup.createFirstFree() : backup.create()) {
      report.error("ERROR: Nothing was sent: the backup could not be created: " +
                   failureLine(*failure));
      return kExitFailure;
    }
  }
  midi::Inbox inbox;
  platform::Result<JobPorts> ports = portsForJob(options, context, inbox, paced, settings.portName);
  if (!ports.ok()) {
    backup.removeIfUnfinished();
    report.errorLines(failureLine(ports.failure()));
    return kExitFailure;
  }
  const std::size_t places = plan.places.size();
  instrument::Engine engine = paced ? instrument::Engine::sendPaced(std::move(plan), settings)
                                    : instrument::Engine::send(std::move(plan), settings);
  return runJob(
      engine, ports.value(), report,
      [&](const instrument::Event& action) -> std::optional<std::string> {
        const auto* ready = std::get_if<instrument::BackupReady>(&action);
        if (ready == nullptr) return std::nullopt;
        if (std::optional<platform::Failure> unsaved = backup.fill(ready->bytes)) {
          return "ERROR: Nothing was sent: the backup could not be saved: " + failureLine(*unsaved);
        }
        report.line("Backup of " + instrument::counted(places, "program") + " saved in " +
                    backup.name() + ".");
        if (ready->unchanged > 0 && ready->unchanged < places) {
          report.line(instrument::counted(ready->unchanged, "program") +
                      (ready->unchanged == 1 ? " is" : " are") +
                      " on the instrument already: not sent.");
        }
        return std::nullopt;
      },
      [&] { backup.removeIfUnfinished(); });
}

}  // namespace

int runTalk(const Options& options, platform::Console console, platform::FileSystem& files,
            const TalkContext& context) {
  switch (talkModeOf(options)) {
    case TalkMode::ports:
      return listPorts(options, console, context.midi);
    case TalkMode::fetch: {
      // From before its file is made: a signal while the ports open still stops the job.
      const InterruptStopsTheJob stopping;
      context.midi.stopWaitingWhen([] { return interrupted.load(); });
      return fetch(options, console, files, context);
    }
    case TalkMode::send: {
      const InterruptStopsTheJob stopping;
      context.midi.stopWaitingWhen([] { return interrupted.load(); });
      return send(options, console, files, context);
    }
    case TalkMode::receive:
    case TalkMode::none:
      break;
  }
  return kExitFailure;
}

TalkJob systemTalk() {
  std::shared_ptr<midi::System> midi = midi::systemMidi();
  return [midi](const Options& options, platform::Console console, platform::FileSystem& files) {
    return runTalk(options, console, files, {*midi, platform::localMillisNow});
  };
}

bool talkLeftClientsOpen() { return midi::leftOpenToTheEnd(); }
