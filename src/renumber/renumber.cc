#include "renumber/renumber.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "library/references.h"
#include "naming/sample_group.h"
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
  std::uint64_t changed = 0;                        // presets in which a reference was replaced
  std::uint64_t found = 0;                          // presets processed: programs and edit buffers
  std::uint64_t kept = 0;                           // other messages copied unchanged
  std::array<std::uint64_t, 256> usersBefore = {};  // presets that referred to each code
  std::array<bool, 256> received = {};              // codes that a replaced reference became
  /// By name: the references left as they are, by place, in group order (leftKey()).
  std::map<std::uint32_t, std::uint64_t> left;
};

// Places ordered as a user counts the groups, then by category and number.
std::uint32_t leftKey(const library::Place& place) {
  static const std::array<std::uint8_t, 256> ranks = [] {
    std::array<std::uint8_t, 256> byCode = {};
    std::array<std::uint8_t, 256> codes = codesInGroupOrder();
    for (std::size_t rank = 0; rank < codes.size(); ++rank) {
      byCode[codes[rank]] = static_cast<std::uint8_t>(rank);
    }
    return byCode;
  }();
  return std::uint32_t{ranks[place.group]} << 16 | std::uint32_t{place.category} << 8 |
         place.number;
}

library::Place placeOfKey(std::uint32_t key) {
  return {codesInGroupOrder()[key >> 16], static_cast<std::uint8_t>(key >> 8),
          static_cast<std::uint8_t>(key)};
}

// "U5 to U3, U6 to U4"
std::string movesText(const std::vector<GroupMove>& moves) {
  std::string text;
  for (const GroupMove& move : moves) {
    if (!text.empty()) text += ", ";
    text += referenceText(move.from) + " to " + referenceText(move.to);
  }
  return text;
}

// "U5", "U5 and U6", "U5, U6 and U7": the groups moved from, in order.
std::string fromsText(const std::vector<GroupMove>& moves) {
  std::string text;
  for (std::size_t index = 0; index < moves.size(); ++index) {
    if (index > 0) text += index + 1 == moves.size() ? " and " : ", ";
    text += referenceText(moves[index].from);
  }
  return text;
}

std::string openingLine(const RunRequest& request, platform::Console console) {
  const GroupMove first = request.moves.empty() ? GroupMove{} : request.moves.front();
  std::string what;
  switch (request.mode) {
    case RunMode::renumber:
      what = "Renumbering sample groups from " + referenceText(first.from) + " to " +
             referenceText(first.to);
      break;
    case RunMode::swap:
      what =
          "Swapping sample groups " + referenceText(first.from) + " and " + referenceText(first.to);
      break;
    case RunMode::map:
      what = "Renumbering sample groups " + movesText(request.moves);
      break;
    case RunMode::byName:
      what = "Renumbering instruments by name from library " +
             platform::shown(console.out, request.libraryWasName) + " to library " +
             platform::shown(console.out, request.libraryName);
      break;
  }
  return what + " referenced in: " + platform::shown(console.out, request.inputName) + "\n";
}

// "    MOVED: U9 Strings 0 to U8 Strings 4: Cello"
void printMoveLines(const library::Following& following, platform::OutputStream& out) {
  for (const library::Move& move : following.moves()) {
    out.write("    MOVED: " + library::placeText(move.from) + " to " + library::placeText(move.to) +
              ": " + std::string(move.name) + "\n");
  }
}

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
  if (!request.quiet) console.out.write(openingLine(request, console));
  if (request.mode == RunMode::byName && !request.quiet && !request.summary) {
    printMoveLines(*request.following, console.out);
  }
  return RunFiles{std::move(input.value()), std::move(output.value())};
}

// Changes one layer through the table and notes which codes its replaced references became.
bool changeLayer(sysex::Payload& payload, std::size_t layerStart, const sysex::CodeTable& table,
                 Counts& counts) {
  const std::array<std::uint8_t, 2> before = sysex::layerReferences(payload, layerStart);
  if (!sysex::remapLayer(payload, layerStart, table)) return false;
  for (std::uint8_t code : before) {
    if (table[code] != code) counts.received[table[code]] = true;
  }
  return true;
}

// Moves each reference of one layer to where its instrument stands now, its three bytes
// together, looking each up once; counts those that cannot follow their instrument.
bool followLayer(sysex::Payload& payload, std::size_t layerStart,
                 const library::Following& following, Counts& counts) {
  bool changed = false;
  for (std::size_t position : sysex::referencePositions(layerStart)) {
    const library::Place from = library::placeAt(payload, position);
    if (std::optional<library::Place> to = following.destination(from)) {
      library::putPlace(payload, position, *to);
      changed = true;
    } else if (following.isLeft(from)) {
      ++counts.left[leftKey(from)];
    }
  }
  return changed;
}

bool changeLayerAsAsked(sysex::Payload& payload, std::size_t layerStart, const RunRequest& request,
                        const sysex::CodeTable& table, Counts& counts) {
  if (request.mode == RunMode::byName)
    return followLayer(payload, layerStart, *request.following, counts);
  return changeLayer(payload, layerStart, table, counts);
}

// Changes the references of a preset as the run asks and counts it; returns its CHANGED
// line when `withLine`, or "" when nothing changed or the message is not a preset.
std::string changeMessage(sysex::Message& message, const RunRequest& request,
                          const sysex::CodeTable& table, bool withLine, Counts& counts) {
  if (!message.isPreset()) {
    ++counts.kept;
    return "";
  }
  ++counts.found;
  sysex::Payload& payload = message.block.payload;
  sysex::countUsers(payload, counts.usersBefore);
  bool layerA = changeLayerAsAsked(payload, sysex::kLayerAStart, request, table, counts);
  bool layerB = changeLayerAsAsked(payload, sysex::kLayerBStart, request, table, counts);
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
  const sysex::CodeTable table = codeTable(request);
  sysex::Message message;
  for (;;) {
    // The run reads and changes only the references, and names in its report.
    Result<bool> next = reader.readNextMessage(message, sysex::Decoding::namesAndReferences);
    if (!next.ok() || !next.value()) {
      // What came before the end or the fault reaches the file, and is reported, first.
      std::optional<Failure> failure = writer.flush();
      report.printUpTo(writer.written());
      if (failure) return *failure;
      if (!next.ok()) return next.failure();
      return counts;
    }
    std::string line = changeMessage(message, request, table, showLines, counts);
    std::optional<Failure> failure = writer.write(message);
    report.printUpTo(writer.written());
    if (failure) return *failure;
    if (!line.empty()) report.add(writer.accepted(), std::move(line));
  }
}

// The references that could not follow their instrument, a NOTE for each place.
void printLeftNotes(const RunRequest& request, const Counts& counts, platform::Console console) {
  const std::string was = platform::shown(console.err, request.libraryWasName);
  const std::string now = platform::shown(console.err, request.libraryName);
  for (const auto& [key, count] : counts.left) {
    console.err.write(request.following->leftNote(placeOfKey(key), count, was, now));
  }
}

void printGroupNotes(const RunRequest& request, const std::string& input,
                     platform::Console console) {
  const GroupMove& first = request.moves.front();
  if (request.mode == RunMode::swap) {
    console.err.write("NOTE: Sample groups " + referenceText(first.from) + " and " +
                      referenceText(first.to) + " not referenced in " + input + ".\n");
  } else if (request.moves.size() > 1) {
    console.err.write("NOTE: Sample groups " + fromsText(request.moves) + " not referenced in " +
                      input + ".\n");
  } else {
    console.err.write("NOTE: Sample group " + referenceText(first.from) + " not referenced in " +
                      input + ".\n");
  }
}

void printNotes(const RunRequest& request, platform::Console console) {
  const std::string input = platform::shown(console.err, request.inputName);
  if (request.mode == RunMode::byName) {
    console.err.write("NOTE: No instrument referenced in " + input + " moves from library " +
                      platform::shown(console.err, request.libraryWasName) + " to library " +
                      platform::shown(console.err, request.libraryName) + ".\n");
  } else {
    printGroupNotes(request, input, console);
  }
  console.err.write("NOTE: No changes made, so " +
                    platform::shown(console.err, request.outputName) +
                    " should hopefully have the same content.\n");
}

std::string mergeNote(std::uint64_t sharing, std::uint8_t code) {
  return "NOTE: " + std::to_string(sharing) + " presets already referred to " +
         referenceText(code) + " before this run; they now share it with the renumbered ones";
}

bool movedFrom(const std::vector<GroupMove>& moves, std::uint8_t code) {
  return std::any_of(moves.begin(), moves.end(),
                     [code](const GroupMove& move) { return move.from == code; });
}

// Moving references into a group that presets use already merges the two sets for good.
// A swap merges nothing, and neither does a map into a group that it moves away itself.
void printMergeNotes(const RunRequest& request, const Counts& counts, platform::Console console) {
  if (request.mode == RunMode::swap || request.mode == RunMode::byName) return;
  if (request.mode == RunMode::renumber) {
    const std::uint8_t to = request.moves.front().to;
    if (counts.usersBefore[to] == 0) return;
    console.err.write(mergeNote(counts.usersBefore[to], to) +
                      " (-swap exchanges two groups instead).\n");
    return;
  }
  std::array<bool, 256> noted = {};
  for (const GroupMove& move : request.moves) {
    const std::uint8_t to = move.to;
    if (noted[to] || movedFrom(request.moves, to) || !counts.received[to] ||
        counts.usersBefore[to] == 0) {
      continue;
    }
    noted[to] = true;
    console.err.write(mergeNote(counts.usersBefore[to], to) + ".\n");
  }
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

sysex::CodeTable codeTable(const RunRequest& request) {
  sysex::CodeTable table = sysex::identityTable();
  for (const GroupMove& move : request.moves) table[move.from] = move.to;
  if (request.mode == RunMode::swap) {
    const GroupMove& move = request.moves.front();
    table[move.to] = move.from;
  }
  return table;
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
  if (request.mode == RunMode::byName) printLeftNotes(request, counts.value(), console);
  if (counts.value().changed > 0) {
    printMergeNotes(request, counts.value(), console);
    return RunEnd::changed;
  }
  printNotes(request, console);
  return RunEnd::unchanged;
}
