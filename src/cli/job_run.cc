#include "cli/job_run.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>
#include <vector>

#include "cli/ports.h"
#include "cli/signals.h"
#include "command/exit_status.h"
#include "instrument/driver.h"
#include "instrument/midi_link.h"

namespace cli {
namespace {

using instrument::Millis;

// How often the driver looks up from waiting: for Ctrl-C, and to see the ports still there.
constexpr Millis kLookUpMs = 20;
constexpr Millis kPortCheckMs = 500;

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

// A recording's end by itself: once the instrument has sent a whole message, then nothing
// for `after`, its dump is over. What comes, of a message still coming or of another
// device's, holds the end off; a clock and active sensing do not come (the MIDI layer
// leaves them out).
class QuietEnd {
 public:
  explicit QuietEnd(Millis after) : after_(after) {}

  void heard(std::span<const std::uint8_t> bytes, Millis at) {
    lastHeardAt_ = std::max(lastHeardAt_, at);
    collector_.take(bytes);
    for (std::size_t index = 0; index < collector_.starts().size(); ++index) {
      if (instrument::identify(collector_.message(index)).prophet) wholeCame_ = true;
    }
    collector_.forget();
  }
  bool due(Millis now) const { return wholeCame_ && now >= lastHeardAt_ + after_; }

 private:
  Millis after_;
  instrument::SysExCollector collector_;
  Millis lastHeardAt_ = 0;
  bool wholeCame_ = false;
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
  /// A recording that ends by itself, as a stop the owner asked.
  void endWhenQuiet(QuietEnd& quiet) { quiet_ = &quiet; }

  std::vector<instrument::EngineInput> waitUntil(std::optional<Millis> until) override {
    for (;;) {
      if (interrupted()) return {instrument::StopAsked{}};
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
        if (quiet_ != nullptr) quiet_->heard(event.bytes, millisOf(event.at));
        heard.emplace_back(instrument::Heard{millisOf(event.at), std::move(event.bytes)});
      }
      if (!heard.empty() || (until && now() >= *until)) return heard;
      // Only once all that came is delivered: a message within the quiet still counts.
      if (quiet_ != nullptr && quiet_->due(now())) return {instrument::StopAsked{}};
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
  QuietEnd* quiet_ = nullptr;
  Millis portCheck_ = kPortCheckMs;
};

// Runs `engine` on the port to its end; `onEvent` sees every event, and may end the job
// with an error of its own, which is returned.
std::optional<std::string> drive(instrument::Engine& engine, midi::Connection& port,
                                 midi::Inbox& inbox, const OnEvent& onEvent,
                                 std::optional<Millis> quietEndMs) {
  CommandLineInputs inputs(port, inbox);
  std::optional<std::string> failure;
  RtMidiOutput output(port, [&] { return inputs.now(); });
  inputs.watchWrites(output);
  std::optional<QuietEnd> quiet;
  if (quietEndMs) inputs.endWhenQuiet(quiet.emplace(*quietEndMs));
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

}  // namespace

int runJob(instrument::Engine& engine, JobPorts& ports, Reporter& report, const OnEvent& onResult,
           const std::function<void()>& settle, const std::function<void()>& afterOutcome,
           std::optional<instrument::Millis> quietEndMs) {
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
      ports.connection ? drive(engine, *ports.connection, *ports.inbox, onEvent, quietEndMs)
                       : stopAtStart(engine, onEvent);
  settle();
  if (failure) {
    report.error(*failure);
    return kExitFailure;
  }
  if (ports.connection) {
    finished->text = withHandedOver(finished->text, ports.connection->handedNotDelivered());
  }
  // A job that failed ends with its ERROR: what it kept is said before it.
  const bool failed = finished->outcome == instrument::Outcome::failed;
  if (failed && afterOutcome) afterOutcome();
  report.outcome(*finished);
  if (!failed && afterOutcome) afterOutcome();
  return statusOf(finished->outcome);
}

platform::Result<JobPorts> portsForJob(const Options& options, midi::System& system,
                                       midi::Inbox& inbox, bool outputOnly, std::string& portName) {
  portName = cleanedName(options.port);
  platform::Result<Chosen> chosen = choosePorts(options, system, outputOnly);
  if (interrupted()) return JobPorts{};
  if (!chosen.ok()) return chosen.failure();
  portName = chosen.value().portName;
  platform::Result<std::unique_ptr<midi::Connection>> connection =
      openChosen(chosen.value(), system, inbox);
  if (interrupted()) return JobPorts{};
  if (!connection.ok()) return connection.failure();
  return JobPorts{std::move(connection.value()), &inbox};
}

}  // namespace cli
