#pragma once

// A job's run: the ports chosen and opened, the engine driven over them on one thread
// until its end (Ctrl-C and ports that go away heard on the way), and what it brings
// handed to the job, its lines to the reporter.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/job_report.h"
#include "command/options.h"
#include "instrument/engine.h"
#include "midi/system.h"
#include "platform/failure.h"

namespace cli {

/// What the job makes of each event the engine tells; an error of its own ends the job.
using OnEvent = std::function<std::optional<std::string>(const instrument::Event&)>;

/// What a job runs on: the ports opened, or none when a stop came while they opened.
struct JobPorts {
  std::unique_ptr<midi::Connection> connection;
  midi::Inbox* inbox = nullptr;
};

/// The ports chosen and opened for a job, or none when a stop came first; the ERROR line
/// of why they could not be otherwise. `portName` is the output's name as the texts say it.
platform::Result<JobPorts> portsForJob(const Options& options, midi::System& system,
                                       midi::Inbox& inbox, bool outputOnly, std::string& portName);

/// Runs the job on the port to its end (or stops it at once, with no port), its status and
/// progress on the terminal's line and its last line where it belongs; `onResult` takes
/// what the job brings (the received file, the backup) and may end it with an error of its
/// own; `settle` removes what was left unfinished, before anything is said; `afterOutcome`
/// says more after the last line (before an ERROR, which nothing follows); with
/// `quietEndMs`, the job stops by itself that long after the instrument's last bytes, once
/// a whole message of it came. Returns the exit status.
int runJob(instrument::Engine& engine, JobPorts& ports, Reporter& report, const OnEvent& onResult,
           const std::function<void()>& settle, const std::function<void()>& afterOutcome = {},
           std::optional<instrument::Millis> quietEndMs = std::nullopt);

}  // namespace cli
