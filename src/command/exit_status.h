#pragma once

/// The exit statuses of sgrenum, chosen only by the entry point.
enum ExitStatus : int {
  kExitSuccess = 0,    // at least one program changed or listed, or the banner was asked for
  kExitFailure = 1,    // a failed check, a bad block or a file error
  kExitUsage = 2,      // an option error, or -h / -help
  kExitUnchanged = 2,  // the run completed without changing (or listing) any program
};
