#include "page/session.h"

#include <algorithm>
#include <array>
#include <functional>

#include "command/command.h"
#include "command/exit_status.h"
#include "command/options.h"
#include "command/usage.h"
#include "flag/quote.h"
#include "instrument/engine.h"
#include "naming/program_name.h"
#include "naming/sample_group.h"
#include "platform/output_stream.h"
#include "renumber/listing.h"
#include "sysex/block_reader.h"
#include "sysex/block_writer.h"
#include "sysex/program.h"

namespace page {
namespace {

constexpr char kProgramName[] = "sgrenum";
constexpr std::size_t kSelectableGroups = 65;  // Factory, U1-U32, A1-A32
constexpr std::size_t kFirstUserGroup = 1;     // U1, in group order
constexpr std::size_t kLastUserGroup = 32;     // U32
constexpr std::size_t kMebibyte = std::size_t{1024} * 1024;

// "64 MiB"
std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes / kMebibyte) + " MiB"; }

// A file already in memory, read the way the tool reads a file.

// The first group in use; the first user group in use by none (a run from a group of the
// file into the factory group is seldom meant), else any other group in use by none.
struct StartingGroups {
  std::size_t from = 0;
  std::size_t to = kFirstUserGroup;
};

StartingGroups startingGroups(const std::array<std::uint64_t, 256>& users,
                              const std::array<std::uint8_t, 256>& order) {
  StartingGroups chosen;
  auto used = [&](std::size_t index) { return users[order[index]] > 0; };
  for (std::size_t index = 0; index < kSelectableGroups; ++index) {
    if (used(index)) {
      chosen.from = index;
      break;
    }
  }
  auto firstFree = [&](std::size_t first, std::size_t last) -> std::optional<std::size_t> {
    for (std::size_t index = first; index <= last; ++index) {
      if (!used(index) && index != chosen.from) return index;
    }
    return std::nullopt;
  };
  std::optional<std::size_t> to = firstFree(kFirstUserGroup, kLastUserGroup);
  if (!to) to = firstFree(0, kSelectableGroups - 1);
  if (!to) to = chosen.from == 0 ? 1 : 0;
  chosen.to = *to;
  return chosen;
}

// The 65 groups with their users, and where a run starts.
void fillGroups(Listing& listing, const std::array<std::uint64_t, 256>& users) {
  const std::array<std::uint8_t, 256> order = codesInGroupOrder();
  for (std::size_t index = 0; index < kSelectableGroups; ++index) {
    listing.groups.push_back({referenceText(order[index]), users[order[index]]});
  }
  const StartingGroups chosen = startingGroups(users, order);
  listing.from = referenceText(order[chosen.from]);
  listing.to = referenceText(order[chosen.to]);
}

}  // namespace

std::string outputNameFor(const std::string& inputName) {
  std::string stem = inputName;
  static constexpr std::size_t kSuffixLength = 4;
  if (stem.size() >= kSuffixLength) {
    std::string suffix = stem.substr(stem.size() - kSuffixLength);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    if (suffix == ".syx") stem.resize(stem.size() - kSuffixLength);
  }
  return stem + "-renumbered.syx";
}

// Programs of bank U1, program 1, all of their data zero: every reference the factory
// group. Enough of them that the browser compiles the code that each program goes
// through with its optimising compiler, not only with its first, quick one.
void warmUp() {
  static constexpr std::size_t kPrograms = 256;
  const sysex::Message program;
  const std::size_t length = sysex::writtenLength(program);
  std::vector<std::uint8_t> file(length * kPrograms);
  for (std::size_t index = 0; index < kPrograms; ++index) {
    sysex::layOut(program, std::span(file).subspan(index * length, length));
  }
  Session scratch;
  scratch.open("warm-up.syx", std::move(file), [](std::span<const PresetEntry>) {});
  scratch.run(RunChoice{"Factory", "U1", false, {}});
}

std::string sizeProblem(const std::string& name, std::uint64_t size) {
  if (size <= kLargestFile) return "";
  return name + " is too large for this page: " + std::to_string(size) +
         " bytes, where the page holds files of up to " + mebibytes(kLargestFile) + " (" +
         std::to_string(kLargestFile) +
         " bytes). The command-line tool, sgrenum, renumbers files of any size.";
}

Listing Session::emptyListing() {
  Listing listing;
  listing.status = kExitUnchanged;
  fillGroups(listing, {});
  return listing;
}

// The open file's output memory stays for the next file's runs.
void Session::replaceFile(const std::string& name) {
  inputName_ = name;
  std::vector<std::uint8_t> room = std::move(files_.createdRoom);
  if (output_.capacity() > room.capacity()) room = std::move(output_);
  files_ = platform::MemoryFileSystem{};
  files_.createdRoom = std::move(room);
  output_ = {};
}

Listing Session::open(const std::string& name, std::vector<std::uint8_t> bytes,
                      const PresetsSink& sink) {
  replaceFile(name);
  inputSize_ = bytes.size();
  files_.add(name, std::move(bytes));
  return list(sink);
}

Listing Session::openElsewhere(const std::string& name, std::uint64_t size,
                               platform::MemoryFileSystem::ReadAt readAt, const PresetsSink& sink) {
  replaceFile(name);
  inputSize_ = size;
  files_.addElsewhere(name, size, std::move(readAt));
  return list(sink);
}

void Session::prepareRun() {
  // After a run, its output's memory is the next run's room.
  std::vector<std::uint8_t>& room = files_.createdRoom;
  if (room.capacity() >= inputSize_ || output_.capacity() >= inputSize_) return;
  room.assign(static_cast<std::size_t>(inputSize_), 0);
  room.clear();
}

Listing Session::list(const PresetsSink& sink) {
  // An output is as large as its input.
  files_.createdReserve = static_cast<std::size_t>(inputSize_);
  platform::StringStream out;
  platform::StringStream err;
  ListRequest request;
  request.inputName = inputName_;
  request.quiet = true;  // the page shows the records, not the report's lines
  request.library = library_ ? &*library_ : nullptr;

  Listing listing;
  platform::Result<Tally> tally =
      listGroups(request, {out, err}, files_, [&](const PresetEntry& preset) {
        listing.presets.push_back(preset);
        if (!sink || listing.presets.size() < kPresetsPerPart) return;
        sink(listing.presets);
        listing.presetsBefore += listing.presets.size();
        listing.presets.clear();
      });
  listing.status = listingStatus(tally, {out, err});
  listing.messages = err.text() + out.text();
  // A listing that fails shows the presets before its error, as -l lists them.
  fillGroups(listing, tally.ok() ? tally.value().users : std::array<std::uint64_t, 256>{});
  if (tally.ok()) {
    listing.groupsLine = groupsLine(tally.value());
    if (!listing.groupsLine.empty()) listing.groupsLine.pop_back();
  }
  return listing;
}

namespace {

// The options of `choice`, each read by the value type that reads it on the command line;
// the parser's message when one cannot be read.
std::optional<std::string> readChoice(const RunChoice& choice, Options& options) {
  auto read = [](flag::Value& value, const char* name, const std::string& text) {
    flag::Error error = value.Set(text);
    if (!error) return std::optional<std::string>();
    return std::optional("invalid value " + flag::quote(text) + " for flag -" + name + ": " +
                         *error + "\n");
  };
  if (!choice.map.empty()) return read(options.map, "map", choice.map);
  options.swap = choice.swap;
  if (auto problem = read(options.from, "f", choice.from)) return problem;
  return read(options.to, "t", choice.to);
}

}  // namespace

void Session::beginRun() {
  // The last output's memory, written before, is where this run writes its own.
  if (output_.capacity() > files_.createdRoom.capacity()) files_.createdRoom = std::move(output_);
  output_ = {};
}

RunResult Session::endRun(int status, const platform::StringStream& out,
                          const platform::StringStream& err, const std::string& outputName) {
  // Whatever the run created is its output; the open file stays for the next run.
  for (auto& [name, bytes] : files_.files()) {
    if (name != inputName_) {
      output_ = std::move(*files_.take(std::string(name)));
      break;
    }
  }
  RunResult result;
  result.status = status;
  result.out = out.text();
  result.err = err.text();
  result.changed = status == kExitSuccess && !output_.empty();
  result.offered = status != kExitFailure && !output_.empty();
  result.outputName = outputName;
  return result;
}

RunResult Session::run(const RunChoice& choice) {
  beginRun();
  const std::string outputName = outputNameFor(inputName_);
  platform::StringStream out;
  platform::StringStream err;
  Options options(err);
  Options declared(err);
  flag::FlagSet flags(err);
  declareOptions(flags, declared);
  auto usage = [&] { printUsage({out, err}, kProgramName, flags); };
  int status = kExitUsage;
  if (std::optional<std::string> problem = readChoice(choice, options)) {
    err.write(*problem);
    usage();
  } else {
    options.outputName = outputName;
    options.inputNames = {inputName_};
    status = runOptions(options, {out, err}, files_, usage);
  }
  return endRun(status, out, err, outputName);
}

LibraryChoice Session::chooseLibrary(LibraryRole role, const std::vector<std::string_view>& paths) {
  std::optional<library::Library>& held = role == LibraryRole::now ? library_ : libraryWas_;
  held.reset();
  LibraryChoice choice;
  platform::Result<library::Library> read = library::readChosenFolder(paths);
  if (read.ok()) {
    choice.root = read.value().root;
    choice.instruments = read.value().size();
    for (const std::string& path : read.value().passedOver) {
      choice.notes += library::passedOverNote(choice.root, path);
    }
    held = std::move(read.value());
  } else {
    choice.problem = read.failure().message + "\n";
  }
  if (role == LibraryRole::now && isOpen()) choice.listing = list({});
  return choice;
}

RunResult Session::followByName() {
  beginRun();
  const std::string outputName = outputNameFor(inputName_);
  platform::StringStream out;
  platform::StringStream err;
  if (!isOpen() || !library_ || !libraryWas_) {
    err.write("ERROR: Open a file and choose both libraries first.\n");
    return endRun(kExitFailure, out, err, outputName);
  }
  Options options(err);
  options.outputName = outputName;
  options.inputNames = {inputName_};
  const int status = runByName(*libraryWas_, *library_, options, {out, err}, files_);
  return endRun(status, out, err, outputName);
}

instrument::Plan Session::sendPlan(bool all) {
  if (output_.empty()) return instrument::PlanBuilder{}.finish(false);
  // Beside the output, the input is read in step, so that a preset counts as changed when
  // its decoded data differs from the input's.
  platform::Result<std::unique_ptr<platform::Input>> opened = files_.openForReading(inputName_);
  if (all || !opened.ok())
    return instrument::planOfFile(output_, [](const sysex::Message&) { return true; });
  sysex::BlockReader inputReader(*opened.value());
  sysex::Message before;
  return instrument::planOfFile(output_, [&](const sysex::Message& message) {
    platform::Result<bool> old = inputReader.readNextMessage(before);
    return old.ok() && old.value() && message.isPreset() &&
           before.block.payload != message.block.payload;
  });
}

instrument::Plan planOfBackup(std::span<const std::uint8_t> backup) {
  return instrument::planOfFile(backup, [](const sysex::Message&) { return true; });
}

ReceivedFile Session::openReceived(std::vector<std::uint8_t> bytes) {
  ReceivedFile received{inputName_, {}};
  received.listing = open(kReceivedName, std::move(bytes));
  return received;
}

}  // namespace page
