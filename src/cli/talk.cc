#include "cli/talk.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/job_files.h"
#include "cli/job_report.h"
#include "cli/job_run.h"
#include "cli/ports.h"
#include "cli/signals.h"
#include "command/exit_status.h"
#include "instrument/engine.h"
#include "instrument/place.h"
#include "instrument/plan.h"
#include "instrument/texts.h"
#include "midi/system.h"
#include "platform/local_time.h"

namespace {

using cli::failureLine;
using cli::interrupted;
using cli::JobPorts;
using cli::NewFile;
using cli::portsForJob;
using cli::readWhole;
using cli::Reporter;
using cli::runJob;

instrument::Settings settingsFor(const Options& options, const TalkContext& context,
                                 const std::string& portName) {
  const instrument::Choices choices{options.pause.milliseconds, options.cable, portName,
                                    context.localMillis ? context.localMillis() : 0, ""};
  // RtMidi hands a message on when it is given: it is given when it is due.
  return instrument::settingsFor(choices, 0);
}

// What a job that brings a file ends with: its status, and whether the file was saved.
struct Brought {
  int status;
  bool saved;
};

// Runs the job `startJob` makes for the port chosen, what it brings written to the new file
// -o names: the file is made before any port opens, so that a name taken asks the
// instrument nothing, and removed unless it was filled; "Saved in FILE." follows the last
// line once it was, or goes before the ERROR of a job that failed. With `quietEndMs`, the
// job ends by itself once the instrument is quiet.
Brought runIntoNewFile(const Options& options, Reporter& report, platform::FileSystem& files,
                       const TalkContext& context,
                       const std::function<instrument::Engine(instrument::Settings)>& startJob,
                       std::optional<instrument::Millis> quietEndMs = std::nullopt) {
  NewFile brought(files, options.outputName);
  if (std::optional<platform::Failure> failure = brought.create()) {
    report.error(failureLine(*failure));
    return {kExitFailure, false};
  }
  midi::Inbox inbox;
  std::string portName;
  platform::Result<JobPorts> ports = portsForJob(options, context.midi, inbox, false, portName);
  if (!ports.ok()) {
    brought.removeIfUnfinished();
    report.errorLines(failureLine(ports.failure()));
    return {kExitFailure, false};
  }
  instrument::Engine engine = startJob(settingsFor(options, context, portName));
  bool saved = false;
  const int status = runJob(
      engine, ports.value(), report,
      [&](const instrument::Event& action) -> std::optional<std::string> {
        if (const auto* came = std::get_if<instrument::Received>(&action)) {
          if (std::optional<platform::Failure> unsaved = brought.fill(came->bytes)) {
            return failureLine(*unsaved);
          }
          saved = true;
        }
        return std::nullopt;
      },
      [&] { brought.removeIfUnfinished(); },
      [&] {
        if (saved) report.line("Saved in " + brought.name() + ".");
      },
      quietEndMs);
  return {status, saved};
}

int fetch(const Options& options, platform::Console console, platform::FileSystem& files,
          const TalkContext& context) {
  Reporter report(options, console);
  return runIntoNewFile(options, report, files, context,
                        [&](instrument::Settings settings) {
                          return instrument::Engine::fetch(options.fetch.places,
                                                           std::move(settings));
                        })
      .status;
}

// A dump started on the instrument is over once it has been quiet this long.
constexpr instrument::Millis kQuietEndMs = 2000;

// Records what the instrument sends until Ctrl-C, or until it has been quiet for a while
// after its first message: what came is whole messages, kept even when the job fails.
int receive(const Options& options, platform::Console console, platform::FileSystem& files,
            const TalkContext& context) {
  Reporter report(options, console);
  const Brought brought = runIntoNewFile(
      options, report, files, context,
      [](instrument::Settings settings) { return instrument::Engine::record(std::move(settings)); },
      kQuietEndMs);
  if (brought.status != kExitSuccess || brought.saved) return brought.status;
  // Ended with nothing of the instrument's to keep: there was nothing to record.
  report.error("NOTE: " + instrument::nothingArrivedText(std::nullopt) + "\n");
  return kExitUnchanged;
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
  platform::Result<JobPorts> ports =
      portsForJob(options, context.midi, inbox, paced, settings.portName);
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
      return cli::listPorts(options, console, context.midi);
    case TalkMode::fetch: {
      // From before its file is made: a signal while the ports open still stops the job.
      const cli::InterruptStopsTheJob stopping;
      context.midi.stopWaitingWhen([] { return interrupted(); });
      return fetch(options, console, files, context);
    }
    case TalkMode::send: {
      const cli::InterruptStopsTheJob stopping;
      context.midi.stopWaitingWhen([] { return interrupted(); });
      return send(options, console, files, context);
    }
    case TalkMode::receive: {
      const cli::InterruptStopsTheJob stopping;
      context.midi.stopWaitingWhen([] { return interrupted(); });
      return receive(options, console, files, context);
    }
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