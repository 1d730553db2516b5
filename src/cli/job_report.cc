/*
 * Sends a job's results to standard output and its errors and notes to standard error, around a
 * progress line that is redrawn in place. Whatever prints first clears that line, and shown_
 * records whether there is one to clear. Status text and counts are kept separately, so a change
 * to either redraws both.
 */
#include "cli/job_report.h"

#include <algorithm>
#include <string_view>

namespace cli {
namespace {

// Each line of `text` as `stream` shows it, for a text of several lines whose names were
// cleaned as they went in: on a terminal nothing in it can steer the terminal.
std::string shownLines(const platform::OutputStream& stream, std::string_view text) {
  std::string lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines += platform::shown(stream, text.substr(0, end));
    if (end < text.size()) lines += '\n';
    // The last line may lack a "\n"; the min keeps the prefix within the text, and no line break
    // is added.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

}  // namespace

Reporter::Reporter(const Options& options, platform::Console console)
    : console_(console),
      quiet_(options.quiet),
      summary_(options.summary),
      showsProgress_(console.err.isTerminal() && !options.quiet) {}

void Reporter::line(const std::string& text) {
  // Returns before clearing, so under -s the progress line stays up.
  if (quiet_ || summary_) return;
  clearProgress();
  console_.out.write(platform::shownLine(console_.out, text + "\n"));
}

void Reporter::last(const std::string& text) {
  clearProgress();
  if (!quiet_) console_.out.write(platform::shownLine(console_.out, text + "\n"));
}

// Errors and notes go out even under -q; other outcomes pass through last, which -q silences.
void Reporter::outcome(const instrument::Finished& finished) {
  switch (finished.outcome) {
    case instrument::Outcome::failed:
      return error("ERROR: " + finished.text + "\n");
    case instrument::Outcome::unchanged:
      return error("NOTE: " + finished.text + "\n");
    default:
      return last(finished.text);
  }
}

void Reporter::error(const std::string& text) {
  clearProgress();
  console_.err.write(platform::shownLine(console_.err, text));
}

void Reporter::errorLines(const std::string& text) {
  clearProgress();
  console_.err.write(shownLines(console_.err, text));
}

void Reporter::status(const std::string& text) {
  status_ = text;
  drawProgress();
}

void Reporter::progress(const instrument::Progress& progress) {
  counts_ = progress;
  drawProgress();
}

void Reporter::clearProgress() {
  // Without a drawn line no escape codes are written, which keeps redirected output free of them.
  if (!shown_) return;
  console_.err.write("\r\x1b[K");
  shown_ = false;
}

void Reporter::drawProgress() {
  if (!showsProgress_) return;
  std::string text = "\r" + platform::shown(console_.err, status_);
  if (counts_.planned > 0) {
    text += " (" + std::to_string(counts_.done) + " of " + std::to_string(counts_.planned) + ")";
  }
  // The erase code after the text removes what a longer previous line left behind.
  console_.err.write(text + "\x1b[K");
  shown_ = true;
}

}  // namespace cli
