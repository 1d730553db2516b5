/*
 * Turns command-line words into one job and its exit status. runEntry parses the words into
 * Options and hands them to runOptions, which checks how they go together before the mode picks a
 * listing, a renumbering run or the talk job passed in. Each of the first two builds a request
 * from the options, and its result comes back through listingStatus or status, which print a
 * failure with printFailure and otherwise tell a job that found something to do from one that did
 * not.
 */
#include "command/command.h"

#include "command/exit_status.h"
#include "command/options.h"
#include "command/usage.h"
#include "library/following.h"
#include "library/library.h"
#include "platform/log.h"
#include "renumber/listing.h"
#include "renumber/renumber.h"

// A failure's message is one line whose own words have no control characters; what it
// quotes (a file name) is shown as the stream shows such texts.
int printFailure(const platform::Failure& failure, platform::Console console) {
  switch (failure.channel) {
    case platform::Channel::standardOutput:
      console.out.write(platform::shownLine(console.out, failure.message));
      break;
    case platform::Channel::standardError:
      console.err.write(platform::shownLine(console.err, failure.message));
      break;
    case platform::Channel::log:
      platform::logPrint(console.err, platform::shownLine(console.err, failure.message));
      break;
  }
  // The channel decides only where the message goes; the status is the same for all three.
  return kExitFailure;
}

int listingStatus(const platform::Result<Tally>& listing, platform::Console console) {
  if (!listing.ok()) return printFailure(listing.failure(), console);
  return listing.value().listed > 0 ? kExitSuccess : kExitUnchanged;
}

namespace {

constexpr const char* kNoMidiText =
    "ERROR: This sgrenum was built without MIDI; the page (sgrenum.html) talks to the "
    "instrument, and so does the sgrenum that make install or make package builds with "
    "RtMidi (Debian: librtmidi-dev).\n";

// Owners used to other tools put options anywhere, but the options end at the first file
// name: what came after it is read as more file names, and the refusal names another cause.
void printOptionAfterFileNameHint(const std::vector<std::string>& arguments,
                                  platform::OutputStream& err) {
  if (arguments.empty()) return;
  // Starts at 1 because the note says what the word came after, the first file name. For "in.syx
  // -q b.syx" it names -q and in.syx. A lone "-" is passed over, and the first match ends the
  // search, so at most one note is printed.
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    const std::string& word = arguments[index];
    if (word.size() < 2 || word.front() != '-') continue;
    err.write(platform::shownLine(err, "NOTE: Options go before the file name: " + word +
                                           " came after " + arguments.front() + ".\n"));
    return;
  }
}

// After the run's own notes: what a library folder held that is no part of a library.
void printPassedOver(const library::Library& library, platform::Console console) {
  for (const std::string& path : library.passedOver) {
    console.err.write(library::passedOverNote(platform::shown(console.err, library.root),
                                              platform::shown(console.err, path)));
  }
}

// Serves the renumber and map modes; runByName fills its own request. The options must have passed
// checkOptions, since front() needs an input name to be there.
RunRequest requestFrom(const Options& options) {
  RunRequest request;
  if (modeOf(options) == Mode::map) {
    request.mode = RunMode::map;
    request.moves = options.map.moves;
  } else {
    request.mode = options.swap ? RunMode::swap : RunMode::renumber;
    // A swap and a plain renumbering carry the same single pair, so only the mode tells them
    // apart: -f U5 -t U3 gives one move from U5's code to U3's.
    request.moves = {{options.from.pxlBank, options.to.pxlBank}};
  }
  request.outputName = options.outputName;
  request.inputName = options.inputNames.front();
  request.quiet = options.quiet;
  request.summary = options.summary;
  return request;
}

ListRequest listRequestFrom(const Options& options) {
  ListRequest request;
  // Set only when -f was given; otherwise the request keeps its own default, and no code is taken
  // from an option nobody typed.
  if (!options.from.arg.empty()) request.filterCode = options.from.pxlBank;
  request.filterText = options.from.String();
  request.inputName = options.inputNames.front();
  request.quiet = options.quiet;
  request.summary = options.summary;
  return request;
}

int list(const Options& options, platform::Console console, platform::FileSystem& files) {
  ListRequest request = listRequestFrom(options);
  std::optional<library::Library> names;
  if (!options.library.empty()) {
    platform::Result<library::Library> loaded = library::loadLibrary(options.library, files);
    if (!loaded.ok()) return printFailure(loaded.failure(), console);
    names = std::move(loaded.value());
    // The request only points at the library, so names is declared outside the if to outlive the
    // listGroups call below.
    request.library = &*names;
  }
  platform::Result<Tally> listing = listGroups(request, console, files);
  if (listing.ok() && names) printPassedOver(*names, console);
  return listingStatus(listing, console);
}

int status(const platform::Result<RunEnd>& end, platform::Console console) {
  if (!end.ok()) return printFailure(end.failure(), console);
  return end.value() == RunEnd::changed ? kExitSuccess : kExitUnchanged;
}

// Both libraries are read before the input is opened or the output created.
int renumberByName(const Options& options, platform::Console console, platform::FileSystem& files) {
  platform::Result<library::Library> was = library::loadLibrary(options.libraryWas, files);
  if (!was.ok()) return printFailure(was.failure(), console);
  platform::Result<library::Library> now = library::loadLibrary(options.library, files);
  if (!now.ok()) return printFailure(now.failure(), console);
  return runByName(was.value(), now.value(), options, console, files);
}

}  // namespace

int runByName(const library::Library& was, const library::Library& now, const Options& options,
              platform::Console console, platform::FileSystem& files) {
  // The request holds a pointer to this object, which therefore has to stay alive until renumber
  // returns.
  const library::Following following(was, now);
  RunRequest request;
  request.mode = RunMode::byName;
  request.following = &following;
  request.libraryWasName = was.root;
  request.libraryName = now.root;
  request.outputName = options.outputName;
  request.inputName = options.inputNames.front();
  request.quiet = options.quiet;
  request.summary = options.summary;
  platform::Result<RunEnd> end = renumber(request, console, files);
  // A failed run prints its failure alone, without notes on the library folders.
  if (end.ok()) {
    printPassedOver(was, console);
    printPassedOver(now, console);
  }
  return status(end, console);
}

int runEntry(std::span<const std::string> words, platform::Console console,
             platform::FileSystem& files, const TalkJob& talk) {
  const std::string programName = words.empty() ? "" : words.front();
  Options options(console.err);
  flag::FlagSet flags(console.err);
  declareOptions(flags, options);
  auto usage = [&] { printUsage(console, programName, flags); };
  flags.setUsage(usage);

  // An empty span is passed on as it is, because subspan(1) would reach past its end.
  flag::ParseResult parsed = flags.parse(words.empty() ? words : words.subspan(1));
  // The parser has printed its message and the usage text already.
  if (parsed.kind != flag::ParseResult::Kind::parsed) return kExitUsage;
  options.inputNames = std::move(parsed.arguments);
  // Whether the flag was typed is kept apart from its value: "-lib=" leaves an empty text, yet has
  // to be refused as lacking a folder, not treated as if -lib were absent.
  options.libraryGiven = flags.isGiven("lib");
  options.libraryWasGiven = flags.isGiven("lib-was");
  if (options.version) {
    printVersion(console.out, programName);
    return kExitSuccess;
  }
  const int status = runOptions(options, console, files, usage, talk);
  // The hint follows the failure's own message and is tied to kExitFailure, so a run that ends
  // unchanged gets none. The names are still whole here, as runOptions takes the options const.
  if (status == kExitFailure) printOptionAfterFileNameHint(options.inputNames, console.err);
  return status;
}

int runOptions(const Options& options, platform::Console console, platform::FileSystem& files,
               const std::function<void()>& usage, const TalkJob& talk) {
  if (std::optional<OptionProblem> problem = checkOptions(options)) {
    // The usage text goes first so that the problem's line is the last thing printed.
    if (problem->usage) usage();
    console.err.write(problem->line);
    return kExitFailure;
  }
  switch (modeOf(options)) {
    case Mode::list:
      return list(options, console, files);
    case Mode::byName:
      return renumberByName(options, console, files);
    case Mode::renumber:
    case Mode::map:
      return status(renumber(requestFrom(options), console, files), console);
    // The talk modes leave the switch for the shared call below, where an empty talk means that
    // there is no MIDI to run them on.
    case Mode::ports:
    case Mode::fetch:
    case Mode::receive:
    case Mode::send:
      break;
  }
  if (talk) return talk(options, console, files);
  console.err.write(kNoMidiText);
  return kExitFailure;
}
