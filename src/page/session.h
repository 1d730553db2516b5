#pragma once

// The page's core, built to WebAssembly for the browser and natively for its tests: the
// open file, its listing and runs through the command's rules, the libraries chosen, the
// plan of a send (session.h), and the job under way with the instrument (conversation.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/plan.h"
#include "library/library.h"
#include "platform/memory_files.h"
#include "renumber/listing.h"

// The page's file session: what the page in the browser asks of the tool about the open
// file, kept apart from the browser so that it runs, and is tested, natively. Its answers
// are values; answers.h makes them into what the page's script reads.

namespace page {

/// The largest file the page opens: the page holds the file and the run's output in its
/// memory at once, and its memory ends at 4 GiB.
inline constexpr std::uint64_t kLargestFile = std::uint64_t{512} * 1024 * 1024;

/// How many presets of a listing go to the page at a time while a file is opened.
inline constexpr std::size_t kPresetsPerPart = 1000;

/// Takes a part of a listing's presets as it is made.
using PresetsSink = std::function<void(std::span<const PresetEntry> presets)>;

/// One of the 65 groups that -f and -t can name, and how many presets use it.
struct GroupUse {
  std::string name;
  std::uint64_t users = 0;
  bool operator==(const GroupUse&) const = default;
};

/// A file's listing as the page shows it.
struct Listing {
  int status = 0;
  /// The presets as `-l` lists them, those handed to a sink first: the first
  /// `presetsBefore` of those, then `presets`. A listing that fails has those before its
  /// error.
  std::vector<PresetEntry> presets;
  std::size_t presetsBefore = 0;
  std::vector<GroupUse> groups;  // the 65 that -f and -t can name, in group order
  std::string groupsLine;        // without its line break; empty when the listing failed
  /// What `-l` prints on standard error, then its error when that goes to standard output.
  std::string messages;
  /// The groups a run starts from: the first in use, and the first user group not in use.
  std::string from;
  std::string to;
};

/// What a run said and made.
struct RunResult {
  int status = 0;
  std::string out;
  std::string err;
  bool changed = false;  // it changed something and made its output
  bool offered = false;  // it made an output, changed or not, as the command line leaves it
  std::string outputName;
};

/// What the instrument sent, opened: the name of the file it replaced ("" for none) and its
/// listing.
struct ReceivedFile {
  std::string closed;
  Listing listing;
};

/// The name of the file that what the instrument sent becomes.
inline constexpr char kReceivedName[] = "received.syx";

/// "bank.syx" -> "bank-renumbered.syx"; a name that does not end in ".syx" (in any case)
/// keeps all of it.
std::string outputNameFor(const std::string& inputName);

/// Opens, lists and renumbers a program made here, in a session of its own, so that the
/// browser has compiled that code before the page first needs it: the core does it once,
/// as it starts.
void warmUp();

/// Why a file of `size` bytes cannot be opened on the page, in plain words; "" when it can.
std::string sizeProblem(const std::string& name, std::uint64_t size);

/// A run as the page's controls ask for it: -f, -t and -swap, or the -map pairs.
struct RunChoice {
  std::string from;
  std::string to;
  bool swap = false;
  std::string map;  // "U5=U3,U6=U4"; when given, from, to and swap are not
};

/// Which of the two libraries a folder chosen on the page is.
enum class LibraryRole {
  now,  // the library installed now, as -lib names it
  was,  // the library the programs were made with, as -lib-was names it
};

/// What choosing a library's folder gave.
struct LibraryChoice {
  std::string problem;  // why it could not be read, as the command line says it; "" when read
  std::string root;     // the folder's name
  std::size_t instruments = 0;
  /// What the folder held that is not part of a library, as the command line's NOTE lines.
  std::string notes;
  /// For the library installed now, with a file open: the file listed again, with the
  /// names of the new library or, when it could not be read, with none.
  std::optional<Listing> listing;
};

/// One page, one open file: its listing, the runs on it, and the plans that send a run's
/// output.
class Session {
 public:
  /// Opens `bytes` as the file `name` for the runs that follow, in place of the file open
  /// before, and lists its presets as `-l` does. With a `sink`, the presets go to it
  /// kPresetsPerPart at a time as they are listed, and the listing holds the rest.
  Listing open(const std::string& name, std::vector<std::uint8_t> bytes,
               const PresetsSink& sink = {});
  /// The same for a file of `size` bytes that stays where `readAt` reads it from (the
  /// page's: in the browser's memory, which the core need not copy).
  Listing openElsewhere(const std::string& name, std::uint64_t size,
                        platform::MemoryFileSystem::ReadAt readAt, const PresetsSink& sink = {});

  /// Makes the next run on the open file faster, done while the page shows the table:
  /// writes over the memory that the run's output takes, so that the run does not write
  /// into memory never touched before.
  void prepareRun();

  /// The listing of no file: the 65 groups with no users, from Factory to U1.
  static Listing emptyListing();

  /// Runs what `choice` asks on the open file as `sgrenum -f FROM -t TO [-swap] -o OUTPUT
  /// INPUT` or `sgrenum -map PAIRS -o OUTPUT INPUT` would, with the command line's checks,
  /// OUTPUT named by outputNameFor(); output() then holds what it made.
  RunResult run(const RunChoice& choice);
  /// Reads the library of a chosen folder from its files' paths as the browser gives them
  /// ("px/u07/14 Strings/Cello.zip"), in place of the one of that role; when it cannot be
  /// read, no library of that role is held.
  LibraryChoice chooseLibrary(LibraryRole role, const std::vector<std::string_view>& paths);
  /// Renumbers the open file by name from the library the programs were made with to the
  /// one installed now, as `sgrenum -lib-was WAS -lib NOW -o OUTPUT INPUT` would.
  RunResult followByName();

  /// The output of the last run; empty after a run that made none.
  std::span<const std::uint8_t> output() const { return output_; }
  /// How the output is sent: with `all`, every message of it, else only the presets that
  /// the run changed, in file order; each place once.
  instrument::Plan sendPlan(bool all);

  /// Opens what the instrument sent as the file kReceivedName, in place of the open file.
  ReceivedFile openReceived(std::vector<std::uint8_t> bytes);
  bool isOpen() const { return !inputName_.empty(); }

  const std::string& openName() const { return inputName_; }

 private:
  void replaceFile(const std::string& name);
  Listing list(const PresetsSink& sink);
  void beginRun();
  RunResult endRun(int status, const platform::StringStream& out, const platform::StringStream& err,
                   const std::string& outputName);

  std::string inputName_;
  platform::MemoryFileSystem files_;
  std::uint64_t inputSize_ = 0;
  std::vector<std::uint8_t> output_;
  std::optional<library::Library> library_;     // installed now
  std::optional<library::Library> libraryWas_;  // the programs were made with
};

/// The plan that puts `backup` back: every message of it, each to its place.
instrument::Plan planOfBackup(std::span<const std::uint8_t> backup);

}  // namespace page
