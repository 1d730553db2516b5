#include "cli/run.h"

#include "naming/program_name.h"
#include "platform/file.h"
#include "sysex/block_reader.h"
#include "sysex/block_writer.h"

namespace {

using platform::Failure;
using platform::Result;

struct RunFiles {
  platform::InputFile input;
  platform::OutputFile output;
};

struct Counts {
  std::uint64_t changed = 0;  // programs in which a reference was replaced
  std::uint64_t found = 0;    // blocks processed
};

Failure prefixed(const char* prefix, const Failure& failure) {
  return platform::fatal(prefix + failure.message);
}

// The input is opened before the output is created, so a missing input never leaves an
// output file behind.
Result<RunFiles> prepare(const RunRequest& request, platform::Console console) {
  Result<platform::InputFile> input = platform::InputFile::open(request.inputName);
  if (!input.ok()) return prefixed("Error while opening file: ", input.failure());
  Result<std::uint64_t> size = input.value().size();
  if (!size.ok()) return prefixed("Error with file.Stat(): ", size.failure());
  if (size.value() % sysex::kBlockLength != 0) {
    console.err.write(
        "WARNING: length not a multiple of Prophet X/XL Program Data blocks. Continuing to "
        "try.\n");
  }
  Result<platform::OutputFile> output = platform::OutputFile::createNew(request.outputName);
  if (!output.ok()) return prefixed("ERROR: Could not create output file: ", output.failure());
  if (!request.quiet) {
    console.out.write("Renumbering sample groups from " + request.fromText + " to " +
                      request.toText + " referenced in: " + request.inputName + "\n");
  }
  return RunFiles{std::move(input.value()), std::move(output.value())};
}

// Name bytes come from the file: printing them raw would let an escape sequence in a
// shared file drive the user's terminal. Zeros pad short names, so they show as spaces.
std::string printableName(std::span<const std::uint8_t> name) {
  std::string text;
  for (std::uint8_t byte : name) {
    if (byte == 0) {
      text.push_back(' ');
    } else if (byte >= 0x20 && byte <= 0x7E) {
      text.push_back(static_cast<char>(byte));
    } else {
      text.push_back('?');
    }
  }
  return text;
}

std::string layerName(const sysex::Payload& payload, std::size_t layerStart) {
  return printableName(
      std::span(payload).subspan(layerStart + sysex::kLayerNameOffset, sysex::kLayerNameLength));
}

Result<Counts> renumberBlocks(platform::InputFile& input, platform::OutputFile& output,
                              const RunRequest& request, platform::Console console) {
  Counts counts;
  sysex::BlockReader reader(input);
  sysex::Block block;
  for (;;) {
    Result<bool> next = reader.readNextBlock(block);
    if (!next.ok()) return next.failure();
    if (!next.value()) return counts;
    bool layerA =
        renumberLayer(block.payload, sysex::kLayerAStart, request.fromCode, request.toCode);
    bool layerB =
        renumberLayer(block.payload, sysex::kLayerBStart, request.fromCode, request.toCode);
    // Written before it is reported: a line on the screen means the block is on disk.
    if (std::optional<Failure> failure = sysex::writeBlock(output, block.header, block.payload)) {
      return *failure;
    }
    if (layerA || layerB) {
      ++counts.changed;
      if (!request.quiet && !request.summary) console.out.write(reportLine(block, layerA, layerB));
    }
    ++counts.found;
  }
}

void printNotes(const RunRequest& request, platform::Console console) {
  console.err.write("NOTE: Sample group " + request.fromText + " not referenced in " +
                    request.inputName + ".\n");
  console.err.write("NOTE: No changes made, so " + request.outputName +
                    " should hopefully have the same content.\n");
}

}  // namespace

bool renumberLayer(sysex::Payload& payload, std::size_t layerStart, std::uint8_t fromCode,
                   std::uint8_t toCode) {
  bool changed = false;
  for (std::size_t offset : {sysex::kFirstReference, sysex::kSecondReference}) {
    std::uint8_t& reference = payload[layerStart + offset];
    if (reference == fromCode) {
      reference = toCode;
      changed = true;
    }
  }
  return changed;
}

std::string reportLine(const sysex::Block& block, bool layerAChanged, bool layerBChanged) {
  if (!layerAChanged && !layerBChanged) return "";
  std::string line =
      "    CHANGED: " + prettyBankPrgmName(block.header.Bank_id, block.header.Prgm_id) + ":";
  if (layerAChanged) line += " LayerA: " + layerName(block.payload, sysex::kLayerAStart) + " ";
  if (layerBChanged) line += " LayerB: " + layerName(block.payload, sysex::kLayerBStart);
  return line + "\n";
}

Result<RunEnd> renumber(const RunRequest& request, platform::Console console) {
  Result<RunFiles> files = prepare(request, console);
  if (!files.ok()) return files.failure();
  Result<Counts> counts =
      renumberBlocks(files.value().input, files.value().output, request, console);
  if (!counts.ok()) return counts.failure();
  // Closed before anything final is printed: a failed close means the output may be
  // incomplete, and the run must not claim success first.
  if (std::optional<Failure> failure = files.value().output.close()) return *failure;

  if (counts.value().changed > 0 && !request.quiet) {
    console.out.write("Updated " + std::to_string(counts.value().changed) + " presets out of " +
                      std::to_string(counts.value().found) + " found in .syx file.\n");
  }
  if (!request.quiet) console.out.write("New SysEx filename: " + request.outputName + "\n");
  if (counts.value().changed > 0) return RunEnd::changed;
  printNotes(request, console);
  return RunEnd::unchanged;
}
