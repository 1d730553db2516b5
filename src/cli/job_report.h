#pragma once

// What a job says: its outcome lines on standard output, its errors and notes on standard
// error, and on a terminal one progress line, rewritten in place while it runs.

#include <string>

#include "command/options.h"
#include "instrument/engine.h"
#include "platform/output_stream.h"

namespace cli {

/// The outcome lines on standard output (-q none, -s the last only); on a terminal, one
/// progress line on standard error, rewritten in place and cleared before anything else.
class Reporter {
 public:
  Reporter(const Options& options, platform::Console console);

  void line(const std::string& text);
  void last(const std::string& text);
  /// The job's last line: an ERROR when it failed, a NOTE when there was nothing to do.
  void outcome(const instrument::Finished& finished);
  /// One line, "\n" at its end: a line break inside it, from a name, is no line of its own.
  void error(const std::string& text);
  /// Lines whose names were shown as the stream shows them before they were joined.
  void errorLines(const std::string& text);
  void status(const std::string& text);
  void progress(const instrument::Progress& progress);
  void clearProgress();

 private:
  void drawProgress();

  platform::Console console_;
  bool quiet_;
  bool summary_;
  bool showsProgress_;
  bool shown_ = false;
  std::string status_;
  instrument::Progress counts_;
};

}  // namespace cli
