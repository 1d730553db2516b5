/*
 * Binds the command line's flags to the fields of Options, turns the text of the bank, pause and
 * back-end values into data, and then judges the combination. The flag set fills the fields while
 * parsing; the check functions only read them and return the first problem found, so the order of
 * their tests decides what the user is told. Renumbering and listing problems come back as an
 * OptionProblem, which problemMessage turns into text, while checkTalkOptions builds its ERROR
 * line itself from two tables.
 */
#include "command/options.h"

#include <algorithm>

#include "instrument/engine.h"
#include "instrument/place.h"

// The flag set is handed pointers into `options`, so that object has to stay alive and in place
// for as long as `flags` parses.
void declareOptions(flag::FlagSet& flags, Options& options) {
  // A fresh value is the factory group, whose text never needs the log.
  platform::NullStream unusedLog;
  const std::string emptyBankText = bank(unusedLog).String();
  flags.addValue("f", &options.from, "Renumber from this bank, e.g., U8 or A29", emptyBankText);
  flags.addValue("t", &options.to, "Renumber to this bank, e.g., U4", emptyBankText);
  flags.addText("o", &options.outputName, "Output filename for renumbered SysEx file.");
  flags.addSwitch("q", &options.quiet, "Quiet, do not show output.");
  flags.addSwitch("s", &options.summary, "Mostly quiet, summary only: only show final totals.");
  flags.addSwitch("version", &options.version, "Show version of tool & exit without renumbering.");
  flags.addSwitch("l", &options.list,
                  "List the sample groups each preset refers to, without writing a file.");
  flags.addSwitch("swap", &options.swap,
                  "Swap the two groups: -f becomes -t and -t becomes -f, in one pass.");
  flags.addValue("map", &options.map, "Renumber several groups in one pass, e.g., U5=U3,U6=U4",
                 GroupMap().String());
  flags.addText("lib", &options.library,
                "Instrument library folder, e.g., px: names each reference's instrument with -l.");
  flags.addText("lib-was", &options.libraryWas,
                "Library folder the programs were made with: each reference follows its "
                "instrument by name to -lib.");
  flags.addSwitch("ports", &options.ports, "List the MIDI inputs and outputs.");
  flags.addValue("fetch", &options.fetch,
                 "Fetch these banks from the instrument into -o, e.g., U1,U2 or edit", "");
  flags.addSwitch("receive", &options.receive,
                  "Record what the instrument sends (a dump started on it) into -o.");
  flags.addText("send", &options.send,
                "Send this file's programs to the instrument: backup first, read back after.");
  flags.addText("port", &options.port,
                "The instrument's MIDI input and output: part of their names, any case.");
  flags.addText("backup", &options.backup,
                "The new file for -send's backup (default backup-YYYY-MM-DD-HHMMSS.syx).");
  flags.addSwitch("all", &options.all,
                  "With -send: every message of the file, programs already there too.");
  // The range in this help text is written out by hand, while the error in PauseValue::Set takes
  // its upper bound from instrument::kLongestPauseMs; a change to that constant needs a change
  // here too.
  flags.addValue("pause", &options.pause,
                 "With -send: the least milliseconds between messages, 0 to 2000", "");
  flags.addSwitch("cable", &options.cable, "With -send or -fetch: add a 5-pin MIDI cable's time.");
  flags.addSwitch("no-read-back", &options.noReadBack,
                  "With -send: no backup and no read-back, paced sending only.");
  flags.addValue("midi", &options.midi,
                 "The MIDI back end: alsa or jack (default: the first "
                 "with ports)",
                 "");
}

// Collects the words in a local list and replaces `banks` only once the whole text has passed, so
// a refused text leaves the earlier banks as they were and a second successful call replaces
// rather than appends. "U1,edit" becomes {"U1", "Edit buffer"}.
flag::Error BankList::Set(std::string_view text) {
  std::vector<std::string> chosen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For "U1,U2" the first pass takes 2 characters from 0, the second everything from 3. A
    // trailing comma, as in "U1,", leaves start at 3, the text's length, which substr still
    // accepts: the last word is then empty and goes through the same check as the others.
    const std::string word(
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    std::string name = word == "edit" ? "Edit buffer" : word;
    // "Edit buffer" and "Every bank" are refused as typed words before the engine is asked, so the
    // edit buffer is reached by "edit" alone.
    const bool bank =
        word != "Edit buffer" && name != "Every bank" && !instrument::placesOf(name).empty();
    if (!bank) return "banks are U1-U4, F1-F4, A1-A4 and edit, comma-separated";
    // Duplicates are sought among the engine's names, but the message quotes the word as typed:
    // "edit,edit" gives "edit is named twice".
    if (std::find(chosen.begin(), chosen.end(), name) != chosen.end()) {
      return word + " is named twice";
    }
    chosen.push_back(std::move(name));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  banks = std::move(chosen);
  return std::nullopt;
}

// The reverse of Set: {"U1", "Edit buffer"} gives "U1,edit", text that Set takes again.
std::string BankList::String() const {
  std::string text;
  for (const std::string& name : banks) {
    text += (text.empty() ? "" : ",") + (name == "Edit buffer" ? std::string("edit") : name);
  }
  return text;
}

// The result is stored before it is tested, so a refused text also clears an earlier pause, unlike
// BankList::Set. The test is for presence, not for a nonzero number: "0" is a valid pause.
flag::Error PauseValue::Set(std::string_view text) {
  milliseconds = instrument::exactPause(text);
  if (!milliseconds) {
    return "the pause is whole milliseconds from 0 to " +
           std::to_string(instrument::kLongestPauseMs);
  }
  return std::nullopt;
}

std::string PauseValue::String() const { return milliseconds ? std::to_string(*milliseconds) : ""; }

// The match is exact, case included, and a refused word leaves `name` unchanged.
flag::Error BackEndValue::Set(std::string_view text) {
  if (text != "alsa" && text != "jack") return "the MIDI back ends are alsa and jack";
  name = text;
  return std::nullopt;
}

// The order matters only when several modes are given at once, which checkTalkOptions reports as
// an error; it is the same order as in kTalkModes.
TalkMode talkModeOf(const Options& options) {
  if (options.ports) return TalkMode::ports;
  if (!options.fetch.banks.empty()) return TalkMode::fetch;
  if (options.receive) return TalkMode::receive;
  if (!options.send.empty()) return TalkMode::send;
  return TalkMode::none;
}

namespace {

bool mapGiven(const Options& options) { return !options.map.moves.empty(); }

// A map says every move itself: a group or a swap beside it could only contradict it.
bool mapWithGroups(const Options& options) {
  // Whether -f or -t was given is read from `arg`, because the bank value cannot tell: a group
  // left out has the factory group's value, just like one given as F.
  return mapGiven(options) &&
         (!options.from.arg.empty() || !options.to.arg.empty() || options.swap);
}

// Renumbering by name says every move itself, as a map does.
bool libraryWasWithOthers(const Options& options) {
  return !options.libraryWas.empty() && (!options.from.arg.empty() || !options.to.arg.empty() ||
                                         options.swap || mapGiven(options) || options.list);
}

// Called only when -lib-was names a folder. Contradictions come before missing parts: -lib-was
// with -f and without -lib is reported as libraryWasAlone, not libraryWasNeedsNow.
std::optional<OptionProblem> checkByNameOptions(const Options& options) {
  if (libraryWasWithOthers(options)) return OptionProblem::libraryWasAlone;
  if (options.library.empty()) return OptionProblem::libraryWasNeedsNow;
  if (options.outputName.empty()) return OptionProblem::noOutputName;
  if (options.inputNames.size() != 1) return OptionProblem::notOneInputName;
  return std::nullopt;
}

}  // namespace

// -lib "" and -lib-was "", as a script's unset variable leaves them: never the current
// folder, nor the option left out.
std::optional<OptionProblem> emptyFolder(const Options& options) {
  // The two "given" fields are not set by declareOptions; they must be filled in after parsing and
  // before the checks, or an empty folder passes for an option left out.
  if (options.libraryWasGiven && options.libraryWas.empty()) {
    return OptionProblem::libraryWasNeedsFolder;
  }
  if (options.libraryGiven && options.library.empty()) return OptionProblem::libraryNeedsFolder;
  return std::nullopt;
}

// Empty folders are dealt with first, so that below an empty `libraryWas` can simply mean that the
// option is absent.
std::optional<OptionProblem> checkOptions(const Options& options) {
  if (std::optional<OptionProblem> empty = emptyFolder(options)) return empty;
  if (!options.libraryWas.empty()) return checkByNameOptions(options);
  if (!options.library.empty()) return OptionProblem::libraryAlone;
  if (mapWithGroups(options)) return OptionProblem::mapTakesNoGroups;
  // A map needs neither -f nor -t, so this branch has to return before the noGroups test, which
  // would otherwise stop every run with a map.
  if (mapGiven(options)) {
    if (options.outputName.empty()) return OptionProblem::noOutputName;
    if (options.inputNames.size() != 1) return OptionProblem::notOneInputName;
    return std::nullopt;
  }
  // `swap` is not consulted: -swap without any group is reported as noGroups.
  if (options.from.arg.empty() && options.to.arg.empty()) return OptionProblem::noGroups;
  // A group not given counts as the factory group, so -f F alone is a no-op too.
  if (options.from.pxlBank == options.to.pxlBank) return OptionProblem::sameGroups;
  if (options.outputName.empty()) return OptionProblem::noOutputName;
  if (options.inputNames.size() != 1) return OptionProblem::notOneInputName;
  return std::nullopt;
}

// Unlike checkOptions, this accepts -lib by itself, where it names instruments, and -f. With -l
// set, -map U5=U3 gives listingTakesNoTarget, but adding -f U5 gives mapTakesNoGroups, since that
// test comes first.
std::optional<OptionProblem> checkListingOptions(const Options& options) {
  if (std::optional<OptionProblem> empty = emptyFolder(options)) return empty;
  if (mapWithGroups(options)) return OptionProblem::mapTakesNoGroups;
  if (libraryWasWithOthers(options)) return OptionProblem::libraryWasAlone;
  if (!options.to.arg.empty() || !options.outputName.empty() || options.swap || mapGiven(options)) {
    return OptionProblem::listingTakesNoTarget;
  }
  if (options.inputNames.size() != 1) return OptionProblem::notOneInputName;
  return std::nullopt;
}

namespace {

// What goes with what: each option and the modes it goes with, the renumbering's (a run
// or a listing) and the four of the talk with the instrument.
enum Modes : unsigned { kRenumbering = 1, kPorts = 2, kFetch = 4, kSend = 8, kReceive = 16 };

// `goesWith` is a union of Modes bits, so it is tested with & and never compared with a single
// mode.
struct Companion {
  const char* name;
  bool (*given)(const Options&);
  unsigned goesWith;
};

// checkTalkOptions stops at the first row that does not fit, so row order decides which option is
// named. An option without a row, such as -q or -s, is accepted in each mode; a new option that is
// tied to some modes needs a row. For -o the bits are 1 + 4 + 16 = 21: 21 & 4 lets it go with
// -fetch, 21 & 8 is 0 and refuses it with -send.
constexpr Companion kCompanions[] = {
    {"input file name", [](const Options& o) { return !o.inputNames.empty(); }, kRenumbering},
    {"-f", [](const Options& o) { return !o.from.arg.empty(); }, kRenumbering},
    {"-t", [](const Options& o) { return !o.to.arg.empty(); }, kRenumbering},
    {"-swap", [](const Options& o) { return o.swap; }, kRenumbering},
    {"-map", [](const Options& o) { return !o.map.moves.empty(); }, kRenumbering},
    {"-l", [](const Options& o) { return o.list; }, kRenumbering},
    {"-lib", [](const Options& o) { return o.libraryGiven || !o.library.empty(); }, kRenumbering},
    {"-lib-was", [](const Options& o) { return o.libraryWasGiven || !o.libraryWas.empty(); },
     kRenumbering},
    {"-o", [](const Options& o) { return !o.outputName.empty(); },
     kRenumbering | kFetch | kReceive},
    {"-port", [](const Options& o) { return !o.port.empty(); }, kFetch | kReceive | kSend},
    {"-backup", [](const Options& o) { return !o.backup.empty(); }, kSend},
    {"-all", [](const Options& o) { return o.all; }, kSend},
    {"-pause", [](const Options& o) { return o.pause.milliseconds.has_value(); }, kSend},
    {"-cable", [](const Options& o) { return o.cable; }, kFetch | kSend},
    {"-no-read-back", [](const Options& o) { return o.noReadBack; }, kSend},
    {"-midi", [](const Options& o) { return !o.midi.name.empty(); },
     kPorts | kFetch | kReceive | kSend},
};

struct NamedMode {
  const char* name;
  Modes mode;
  bool (*given)(const Options&);
};

// The order here is the order in which modes are listed in the messages.
constexpr NamedMode kTalkModes[] = {
    {"-ports", kPorts, [](const Options& o) { return o.ports; }},
    {"-fetch", kFetch, [](const Options& o) { return !o.fetch.banks.empty(); }},
    {"-receive", kReceive, [](const Options& o) { return o.receive; }},
    {"-send", kSend, [](const Options& o) { return !o.send.empty(); }},
};

// For -cable, whose bits are 4 + 8, this gives "ERROR: -cable goes with -fetch or -send only."
std::string goesWithText(const Companion& companion) {
  std::vector<std::string> modes;
  for (const NamedMode& mode : kTalkModes) {
    if ((companion.goesWith & mode.mode) != 0) modes.push_back(mode.name);
  }
  return std::string("ERROR: ") + companion.name + " goes with " + listedWords(modes, "or") +
         " only.\n";
}

}  // namespace

std::string listedWords(const std::vector<std::string>& words, const std::string& last) {
  std::string text;
  for (std::size_t index = 0; index < words.size(); ++index) {
    // With three words, index 1 gets ", " and index 2, the last, gets `last` between spaces. Two
    // words go straight to `last`; one word or none gets no separator.
    if (index > 0) text += index + 1 == words.size() ? " " + last + " " : ", ";
    text += words[index];
  }
  return text;
}

std::optional<std::string> checkTalkOptions(const Options& options) {
  std::vector<std::string> modes;
  const NamedMode* chosen = nullptr;
  // `chosen` ends as the last mode given, but it is used only after the size test below, when it
  // is the sole one or null.
  for (const NamedMode& mode : kTalkModes) {
    if (!mode.given(options)) continue;
    modes.push_back(mode.name);
    chosen = &mode;
  }
  if (modes.size() > 1) return "ERROR: " + listedWords(modes, "and") + " go one at a time.\n";
  // Without a talk mode the run counts as renumbering, so a stray -pause or -port is refused there
  // as well.
  const unsigned mode = chosen ? chosen->mode : kRenumbering;
  for (const Companion& companion : kCompanions) {
    if (!companion.given(options) || (companion.goesWith & mode) != 0) continue;
    // An option that also belongs to renumbering gets the short form, "-send takes no -o"; one
    // that belongs only to the talk gets its list of modes, as -backup does beside -fetch. With no
    // mode chosen only the second kind can get here.
    if (chosen && (companion.goesWith & kRenumbering) != 0) {
      return std::string("ERROR: ") + chosen->name + " takes no " + companion.name + ".\n";
    }
    return goesWithText(companion);
  }
  if (!chosen) return std::nullopt;
  // -ports is exempt because it takes no -port: the table has already refused the two together.
  if (mode != kPorts && options.port.empty()) {
    return std::string("ERROR: ") + chosen->name +
           " needs -port NAME, part of the name of the instrument's MIDI port.\n";
  }
  if (mode == kFetch && options.outputName.empty()) {
    return "ERROR: -fetch needs -o FILE, the new file for the programs it fetches.\n";
  }
  if (mode == kReceive && options.outputName.empty()) {
    return "ERROR: -receive needs -o FILE, the new file for the messages it records.\n";
  }
  // No test for the mode is needed: the table lets both options through only with -send.
  if (options.noReadBack && !options.backup.empty()) {
    return "ERROR: -no-read-back makes no backup; it takes no -backup.\n";
  }
  return std::nullopt;
}

// The switch has no default label, so a compiler that checks enum switches can point out a problem
// added without a message. Except for noGroups, each text ends with its own newline.
std::string problemMessage(OptionProblem problem) {
  switch (problem) {
    case OptionProblem::noGroups:
      return "";
    case OptionProblem::sameGroups:
      return "ERROR: -f and -t sample group numbers are the same, SKIPPING.\n";
    case OptionProblem::noOutputName:
      return "ERROR: -o output_filename.syx is required.\n";
    case OptionProblem::notOneInputName:
      return "ERROR: One (and only one) SysEx filename needs to be specified.\n";
    case OptionProblem::listingTakesNoTarget:
      return "ERROR: -l only lists; it takes no -t, -o, -swap or -map.\n";
    case OptionProblem::mapTakesNoGroups:
      return "ERROR: -map takes no -f, -t or -swap.\n";
    case OptionProblem::libraryWasAlone:
      return "ERROR: -lib-was takes no -f, -t, -swap, -map or -l.\n";
    case OptionProblem::libraryWasNeedsNow:
      return "ERROR: -lib-was needs -lib, the library installed now.\n";
    case OptionProblem::libraryNeedsFolder:
      return "ERROR: -lib needs a folder.\n";
    case OptionProblem::libraryWasNeedsFolder:
      return "ERROR: -lib-was needs a folder.\n";
    case OptionProblem::libraryAlone:
      return "ERROR: -lib goes with -l (to name instruments) or -lib-was (to renumber by "
             "name).\n";
  }
  return "";
}
