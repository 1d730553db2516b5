#include "cli/talk.h"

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
  platform::Result<JobPorts> ports = portsForJob(options, context.midi, inbox, false, portName);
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

// A dump started on the instrument is over once it has been quiet this long.
constexpr instrument::Millis kQuietEndMs = 2000;

// Records what the instrument sends until Ctrl-C, or until it has been quiet for a while
// after its first message: what came is whole messages, kept even when the job fails.
int receive(const Options& options, platform::Console console, platform::FileSystem& files,
            const TalkContext& context) {
  Reporter report(options, console);
  NewFile recorded(files, options.outputName);
  if (std::optional<platform::Failure> failure = recorded.create()) {
    report.error(failureLine(*failure));
    return kExitFailure;
  }
  midi::Inbox inbox;
  std::string portName;
  platform::Result<JobPorts> ports = portsForJob(options, context.midi, inbox, false, portName);
  if (!ports.ok()) {
    recorded.removeIfUnfinished();
    report.errorLines(failureLine(ports.failure()));
    return kExitFailure;
  }
  instrument::Engine engine = instrument::Engine::record(settingsFor(options, context, portName));
  bool saved = false;
  const int status = runJob(
      engine, ports.value(), report,
      [&](const instrument::Event& action) -> std::optional<std::string> {
        if (const auto* came = std::get_if<instrument::Received>(&action)) {
          if (std::optional<platform::Failure> unsaved = recorded.fill(came->bytes)) {
            return failureLine(*unsaved);
          }
          saved = true;
        }
        return std::nullopt;
      },
      [&] { recorded.removeIfUnfinished(); },
      [&] {
        if (saved) {
          report.line("Saved in " + recorded.name() + ".");
        } else {
          report.error("NOTE: " + instrument::nothingArrivedText(std::nullopt) + "\n");
        }
      },
      kQuietEndMs);
  // Ended with nothing of the instrument's to keep: there was nothing to record.
  return status == kExitSuccess && !saved ? kExitUnchanged : status;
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