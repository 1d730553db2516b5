#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/memory_files.h"
#include "instrument/midi_link.h"

// The page's core: what the page in the browser asks of the tool, kept apart from the
// browser so that it runs, and is tested, natively. Every answer is one JSON text that the
// page's script parses once; bytes stay here and are handed over as views by the binding.

namespace page {

/// The largest file the page opens: the page holds the file and the run's output in its
/// memory at once, and its memory ends at 4 GiB.
inline constexpr std::uint64_t kLargestFile = std::uint64_t{512} * 1024 * 1024;

/// The pause between messages sent to the instrument, in milliseconds.
inline constexpr unsigned kDefaultPauseMs = 100;
inline constexpr unsigned kLongestPauseMs = 2000;

/// How long a request waits for its answer, and how many unanswered requests in a row end
/// a bank's fetch.
inline constexpr unsigned kAnswerWaitMs = 2000;
inline constexpr unsigned kUnansweredInARow = 3;

/// How many presets of a listing go to the page at a time while a file is opened.
inline constexpr std::size_t kPresetsPerPart = 1000;

/// Takes a part of a listing's presets as it is made: a JSON array of their records.
using PresetsSink = std::function<void(const std::string& presets)>;

/// The name of the file that what the instrument sent becomes.
inline constexpr char kReceivedName[] = "received.syx";

/// What the page needs to know of the instrument and the tool: {banks,
/// recordingLimitText, pause: {default, min, max}, answerWaitMs, unansweredInARow,
/// largestFile}. `banks` are the names a fetch can ask for, the edit buffer last.
std::string factsJson();

/// "bank.syx" -> "bank-renumbered.syx"; a name that does not end in ".syx" (in any case)
/// keeps all of it.
std::string outputNameFor(const std::string& inputName);

/// Opens, lists and renumbers a program made here, in a session of its own, so that the
/// browser has compiled that code before the page first needs it: the core does it once,
/// as it starts.
void warmUp();

/// Why a file of `size` bytes cannot be opened on the page, in plain words; "" when it can.
std::string sizeProblem(const std::string& name, std::uint64_t size);

/// The requests that fetch a bank ("U1" to "A4": one for each of its programs, in order)
/// or the edit buffer ("Edit buffer"); none for any other name.
struct Request {
  std::vector<std::uint8_t> bytes;
  sysex::MessageKind answer = sysex::MessageKind::program;  // what kind of message answers it
  std::uint8_t bankId = 0;
  std::uint8_t programId = 0;
  std::string location;  // "U1 P5", "Edit buffer"
};
std::vector<Request> requestsFor(const std::string& bankName);

/// True when `message`, whole from 0xF0 to 0xF7, is the instrument's full answer to
/// `request`: a Program Data message of that bank and program, 4,690 bytes, or an Edit
/// Buffer Data message of 4,688 bytes.
bool answers(const Request& request, std::span<const std::uint8_t> message);

/// Where a message starts in a file, and how long it is.
struct MessageSpan {
  std::size_t start = 0;
  std::size_t length = 0;
};

/// One page, one open file: its listing, the runs on it, and what the instrument sends.
class Session {
 public:
  /// Opens `bytes` as the file `name` for the runs that follow, in place of the file open
  /// before, and lists its presets as `-l` does: {status, presets: [{location, layers:
  /// [{name, references: [first, second]}, ...]}], presetsBefore, groups: [{name, users}]
  /// (the 65 that -f and -t can name), groupsLine (without its line break), messages (what
  /// `-l` prints on standard error, then its error when that goes to standard output),
  /// from, to (the groups a run starts from: the first in use, and the first user group
  /// not in use)}. With a `sink`, the presets go to it kPresetsPerPart at a time as they are
  /// listed, and `presets` holds the rest: the listing's presets are the first
  /// `presetsBefore` of those handed to the sink, then `presets` (none of them when the
  /// listing fails: presetsBefore is 0 then).
  std::string open(const std::string& name, std::vector<std::uint8_t> bytes,
                   const PresetsSink& sink = {});
  /// The same for a file of `size` bytes that stays where `readAt` reads it from (the
  /// page's: in the browser's memory, which the core need not copy).
  std::string openElsewhere(const std::string& name, std::uint64_t size,
                            platform::MemoryFileSystem::ReadAt readAt,
                            const PresetsSink& sink = {});

  /// Makes the next run on the open file faster, done while the page shows the table:
  /// writes over the memory that the run's output takes, so that the run does not write
  /// into memory never touched before.
  void prepareRun();

  /// The listing of no file: the 65 groups with no users, from Factory to U1.
  static std::string emptyListing();

  /// Runs `sgrenum OPTIONS... -o OUTPUT -- INPUT` on the open file, OUTPUT named by
  /// outputNameFor(): {status, out, err, changed, outputName}; `changed` when the run
  /// changed something and made its output, which output() then holds.
  std::string run(const std::vector<std::string>& options);
  /// The output of the last run; empty after a run that made none.
  std::span<const std::uint8_t> output() const { return output_; }
  /// How the output is sent: {spans: [[start, length, place], ...], places: [{location,
  /// bytes}], problem}. With `all`, every message of the output, else only the presets that
  /// the run changed, in file order. A preset's `place` numbers the place it overwrites in
  /// `places`, whose `bytes` are the request that reads the place back (-1 for another
  /// message of the instrument, which no request reads). `problem` is "" when every
  /// message can go over MIDI, else why none is sent (a byte of 0x80 or above inside a
  /// message, which MIDI cannot carry). The places become the requests of awaitAnswer().
  std::string sendPlan(bool all);
  /// The same for putting the backup back: every message of it, each to its place.
  std::string restorePlan();
  /// The bytes that the last plan sends from: the output, or the backup.
  std::span<const std::uint8_t> planned() const;

  /// Makes the answers to the places of the last plan, whole and in the order of the places,
  /// the backup; false (and the backup as it was) when a place has no answer.
  bool keepBackup();
  std::span<const std::uint8_t> backup() const { return backup_; }
  /// True when the answer to place `index` of the last plan holds the same program data as
  /// the message sent there (the decoded data, so that stray top bits do not count).
  bool verified(std::size_t index) const;

  /// Starts gathering anew what the instrument sends; no request awaits an answer.
  void startGathering();
  /// Makes take() tell whether the request numbered `index` of the last requestsJson() or
  /// plan has its full answer; an earlier answer to it is forgotten.
  void awaitAnswer(std::size_t index);
  /// Takes the bytes of one MIDI event: {kept, bytes, leftOut, dropped, full, answered}:
  /// the complete messages of the instrument so far and their bytes, the messages of other
  /// devices left out, the broken ones dropped, whether the limit stopped the gathering,
  /// and whether the awaited request has its answer now.
  std::string take(std::span<const std::uint8_t> bytes);
  /// Ends the gathering: {kept, name, closed, listing}, `name` that of the file it makes. When the
  /// instrument's messages came, they become the open file received.syx (`closed` the name of the
  /// file it replaces,
  /// "" when none was open) and `listing` is its listing; when none came, the open file,
  /// its result and its output stay, and `listing` is null.
  std::string finishGathering();
  /// The bytes of received.syx, when it is the open file.
  std::span<const std::uint8_t> received() const;

  /// The requests of requestsFor(bankName), kept for awaitAnswer(): [{bytes, location,
  /// kind}], `kind` that of the answer: "program" or "editBuffer".
  std::string requestsJson(const std::string& bankName);

  const std::string& openName() const { return inputName_; }

 private:
  void replaceFile(const std::string& name);
  std::string list(const PresetsSink& sink);
  void countNewMessages();
  void usePlaces(std::vector<Request> places);
  std::string planJson(const std::vector<std::uint8_t>& source, bool all);

  std::string inputName_;
  platform::MemoryFileSystem files_;
  std::uint64_t inputSize_ = 0;
  std::vector<std::uint8_t> output_;

  instrument::SysExCollector collector_;
  std::size_t counted_ = 0;        // messages of the collector looked at
  std::vector<std::size_t> kept_;  // the instrument's messages among them
  std::size_t keptBytes_ = 0;
  std::size_t leftOut_ = 0;
  std::vector<Request> requests_;
  std::vector<std::optional<std::size_t>> answerOf_;  // the collector's message for each
  std::optional<std::size_t> awaited_;
  bool answered_ = false;

  std::vector<std::uint8_t> backup_;
  const std::vector<std::uint8_t>* planSource_ = nullptr;  // what the last plan sends
  std::vector<MessageSpan> placeMessages_;  // the message sent to each place of the plan
};

}  // namespace page
