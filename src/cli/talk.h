#pragma once

#include <cstdint>
#include <functional>

#include "cli/options.h"
#include "midi/system.h"
#include "platform/file.h"
#include "platform/output_stream.h"

/// What the talk with the instrument takes from the process around it.
struct TalkContext {
  /// The system's MIDI; none in a build without it.
  midi::System* midi = nullptr;
  /// The local date and time when the job starts (for the backup's name).
  std::function<std::int64_t()> localMillis;
};

/// -ports, -fetch or -send, their options checked: lists the ports, fetches banks into a
/// new file, or sends a file with a backup first and a read-back after. Returns the exit
/// status: 0 when all was done, 2 when there was nothing to do, 1 otherwise.
int runTalk(const Options& options, platform::Console console, platform::FileSystem& files,
            const TalkContext& context);
