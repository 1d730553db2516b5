#pragma once

// The command line's talk with the instrument: each job (-ports, -fetch, -receive, -send) run on
// the ports it names (ports.h), with its files (job_files.h), its run over the driver
// (job_run.h), its lines (job_report.h) and the signals that stop it (signals.h).

#include <cstdint>
#include <functional>

#include "command/command.h"
#include "command/options.h"
#include "platform/file.h"
#include "platform/output_stream.h"

namespace midi {
class System;
}

/// What the talk with the instrument takes from the process around it.
struct TalkContext {
  /// The system's MIDI.
  midi::System& midi;
  /// The local date and time when the job starts (for the backup's name).
  std::function<std::int64_t()> localMillis;
};

/// The talk with the instrument through the system's MIDI, opened when a job first asks;
/// empty in a build without MIDI. The MIDI system lives as long as the job returned.
TalkJob systemTalk();

/// Whether a MIDI system that stopped left its clients open: the process then ends
/// without the libraries' teardown, which may never return.
bool talkLeftClientsOpen();

/// -ports, -fetch, -receive or -send, their options checked: lists the ports, fetches
/// banks into a new file, records what the instrument sends into one, or sends a file with
/// a backup first and a read-back after. Returns the exit status: 0 when all was done, 2
/// when there was nothing to do, 1 otherwise.
int runTalk(const Options& options, platform::Console console, platform::FileSystem& files,
            const TalkContext& context);
