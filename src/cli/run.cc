#include "cli/run.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "sysex/block_reader.h"
#include "sysex/block_writer.h"
#include "sysex/program.h"

namespace {

using platform::Failure;
using platform::Result;

struct RunFiles {
  std::unique_ptr<platform::Input> input;
  std::unique_ptr<platform::Output> output;
};

struct Counts {
  std::uint64_t changed = 0;  // presets in which a reference was replaced
  std::uint64_t found = 0;    // presets processed: programs and edit buffers
  std::uint64_t kept = 0;     // other messages copied unchanged
  std::uint64_t sharing = 0;  // presets that referred to the destination before the run
};

Failure prefixed(const char* prefix, const Failure& failure) {
  return platform::fatal(prefix + failure.message);
}

// The input is opened before the output is created, so a missing input never leaves an
// output file behind.
Result<RunFiles> prepare(const RunRequest& request, platform::Console console,
                         platform::FileSystem& files) {
  Result<std::unique_ptr<platform::Input>> input = openInput(request.inputName, console, files);
  if (!input.ok()) return input.failure();
  Result<std::unique_ptr<platform::Output>> output = files.createNew(request.outputName);
  if (!output.ok()) return prefixed("ERROR: Could not create output file: ", output.failure());
  if (!request.quiet) {
    if (request.swap) {
      console.out.write("Swapping sample groups " + request.fromText + " and " + request.toText +
                        " referenced in: " + platform::shown(console.out, request.inputName) +
                        "\n");
    } else {
      console.out.write(
          "Renumbering sample groups from " + request.fromText + " to " + request.toText +
          " referenced in: " + platform::shown(console.out, request.inputName) + "\n");
    }
  }
  return RunFiles{std::move(input.value()), std::move(output.value())};
}

bool changeLayer(sysex::Payload& payload, std::size_t layerStart, const RunRequest& request) {
  if (request.swap) return sysex::swapLayer(payload, layerStart, request.fromCode, request.toCode);
  return sysex::renumberLayer(payload, layerStart, request.fromCode, request.toCode);
}

// Renumbers or swaps the references of a preset and counts it; returns its CHANGED line
// when `withLine`, or "" when nothing changed or the message is not a preset.
std::string changeMessage(sysex::Message& message, const RunRequest& request, bool withLine,
                          Counts& counts) {
  if (!message.isPreset()) {
    ++counts.kept;
    return "";
  }
  ++counts.found;
  sysex::Payload& payload = message.block.payload;
  if (sysex::refersTo(payload, request.toCode)) ++counts.sharing;
  bool layerA = changeLayer(payload, sysex::kLayerAStart, request);
  bool layerB = changeLayer(payload, sysex::kLayerBStart, request);
  if (layerA || layerB) ++counts.changed;
  return withLine ? reportLine(message, layerA, layerB) : "";
}

// CHANGED lines wait for the batch that holds their message: a line on the screen means
// that the message reached the system whole.
class PendingReport {
 public:
  explicit PendingReport(platform::OutputStream& out) : out_(out) {}

  void add(std::uint64_t messageEnd, std::string line) {
    lines_.push_back({messageEnd, std::move(line)});
  }

  void printUpTo(std::uint64_t written) {
    auto first = lines_.begin();
    auto last = first;
    for (; last != lines_.end() && last->messageEnd <= written; ++last) out_.write(last->text);
    lines_.erase(first, last);
  }

 private:
  struct Line {
    std::uint64_t messageEnd;  // where the message ends in the output
    std::string text;
  };
  platform::OutputStream& out_;
  std::vector<Line> lines_;  // at most one batch's worth
};

Result<Counts> renumberMessages(platform::Input& input, platform::Output& output,
                                const RunRequest& request, platform::Console console) {
  Counts counts;
  sysex::BlockReader reader(input);
  sysex::BatchWriter writer(output);
  PendingReport report(console.out);
  const bool showLines = !request.quiet && !request.summary;
  sysex::Message message;
  for (;;) {
    Result<bool> next = reader.readNextMessage(message);
    if (!next.ok() || !next.value()) {
      // What came before the end or the fault reaches the file, and is reported, first.
      std::optional<Failure> failure = writer.flush();
      report.printUpTo(writer.written());
      if (failure) return *failure;
      if (!next.ok()) return next.failure();
      return counts;
    }
    std::string line = changeMessage(message, request, showLines, counts);
    std::optional<Failure> failure = writer.write(message);
    report.printUpTo(writer.written());
    if (failure) return *failure;
    if (!line.empty()) report.add(writer.accepted(), std::move(line));
  }
}

void printNotes(const RunRequest& request, platform::Console console) {
  if (request.swap) {
    console.err.write("NOTE: Sample groups " + request.fromText + " and " + request.toText +
                      " not referenced in " + platform::shown(console.err, request.inputName) +
                      ".\n");
  } else {
    console.err.write("NOTE: Sample group " + request.fromText + " not referenced in " +
                      platform::shown(console.err, request.inputName) + ".\n");
  }
  console.err.write("NOTE: No changes made, so " +
                    platform::shown(console.err, request.outputName) +
                    " should hopefully have the same content.\n");
}

// Renumbering into a group that presets use already merges the two sets for good.
void printMergeNote(const RunRequest& request, const Counts& counts, platform::Console console) {
  console.err.write("NOTE: " + std::to_string(counts.sharing) + " presets already referred to " +
                    request.toText +
                    " before this run; they now share it with the renumbered ones (-swap "
                    "exchanges two groups instead).\n");
}

std::string keptLine(std::uint64_t kept) {
  if (kept == 1) return "Kept 1 other SysEx message of the instrument unchanged.\n";
  return "Kept " + std::to_string(kept) + " other SysEx messages of the instrument unchanged.\n";
}

}  // namespace

Result<std::unique_ptr<platform::Input>> openInput(const std::string& inputName,
                                                   platform::Console console,
                                                   platform::FileSystem& files) {
  Result<std::unique_ptr<platform::Input>> input = files.openForReading(inputName);
  if (!input.ok()) return prefixed("Error while opening file: ", input.failure());
  Result<std::uint64_t> size = input.value()->size();
  if (!size.ok()) return prefixed("Error with file.Stat(): ", size.failure());
  if (size.value() % sysex::kBlockLength != 0) {
    console.err.write(
        "WARNING: length not a multiple of Prophet X/XL Program Data blocks. Continuing to "
        "try.\n");
  }
  return input;
}

std::string reportLine(const sysex::Message& message, bool layerAChanged, bool layerBChanged) {
  if (!layerAChanged && !layerBChanged) return "";
  const sysex::Payload& payload = message.block.payload;
  std::string line =
      "    CHANGED: " + sysex::locationText(message.kind, message.block.header) + ":";
  if (layerAChanged) line += " LayerA: " + sysex::layerName(payload, sysex::kLayerAStart) + " ";
  if (layerBChanged) line += " LayerB: " + sysex::layerName(payload, sysex::kLayerBStart);
  return line + "\n";
}

Result<RunEnd> renumber(const RunRequest& request, platform::Console console,
                        platform::FileSystem& files) {
  Result<RunFiles> opened = prepare(request, console, files);
  if (!opened.ok()) return opened.failure();
  RunFiles& run = opened.value();
  Result<Counts> counts = renumberMessages(*run.input, *run.output, request, console);
  if (!counts.ok()) return counts.failure();
  // Closed before anything final is printed: a failed close means the output may be
  // incomplete, and the run must not claim success first.
  if (std::optional<Failure> failure = run.output->close()) return *failure;

  if (counts.value().changed > 0 && !request.quiet) {
    console.out.write("Updated " + std::to_string(counts.value().changed) + " presets out of " +
                      std::to_string(counts.value().found) + " found in .syx file.\n");
  }
  if (counts.value().kept > 0 && !request.quiet) console.out.write(keptLine(counts.value().kept));
  if (!request.quiet) {
    console.out.write("New SysEx filename: " + platform::shown(console.out, request.outputName) +
                      "\n");
  }
  if (counts.value().changed > 0) {
    if (!request.swap && counts.value().sharing > 0) {
      printMergeNote(request, counts.value(), console);
    }
    return RunEnd::changed;
  }
  printNotes(request, console);
  return RunEnd::unchanged;
}
