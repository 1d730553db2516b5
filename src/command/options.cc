#include "command/options.h"

#include <iterator>

#include "instrument/place.h"
#include "instrument/settings.h"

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
                 "Fetch these places from the instrument into -o, e.g., U1,U2 or edit or "
                 "\"U1 P20-P128, U2\"",
                 "");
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

flag::Error PlaceList::Set(std::string_view text) {
  instrument::NamedPlaces named = instrument::placesFromText(text);
  if (!named.problem.empty()) return named.problem;
  places = std::move(named.places);
  return std::nullopt;
}

std::string PlaceList::String() const { return instrument::placesText(places); }

flag::Error PauseValue::Set(std::string_view text) {
  milliseconds = instrument::exactPause(text);
  if (!milliseconds) {
    return "the pause is whole milliseconds from 0 to " +
           std::to_string(instrument::kLongestPauseMs);
  }
  return std::nullopt;
}

std::string PauseValue::String() const { return milliseconds ? std::to_string(*milliseconds) : ""; }

flag::Error BackEndValue::Set(std::string_view text) {
  if (text != "alsa" && text != "jack") return "the MIDI back ends are alsa and jack";
  name = text;
  return std::nullopt;
}

namespace {

// The modes as bits, for what goes with which.
enum Modes : unsigned {
  kRenumber = 1,
  kList = 2,
  kMap = 4,
  kByName = 8,
  kPorts = 16,
  kFetch = 32,
  kReceive = 64,
  kSend = 128,
  kRenumbering = kRenumber | kList | kMap | kByName,
};

struct ModeRow {
  Mode mode;
  Modes bit;
  const char* name;  // the option that asks for it; none for -f and -t's renumbering
  bool (*given)(const Options&);
};

// The talk's modes first, in the order their ERROR lines name them: one of them asks for
// the talk whatever else is given. Then the renumbering's, the first given choosing it.
constexpr ModeRow kModes[] = {
    {Mode::ports, kPorts, "-ports", [](const Options& o) { return o.ports; }},
    {Mode::fetch, kFetch, "-fetch", [](const Options& o) { return !o.fetch.places.empty(); }},
    {Mode::receive, kReceive, "-receive", [](const Options& o) { return o.receive; }},
    {Mode::send, kSend, "-send", [](const Options& o) { return !o.send.empty(); }},
    {Mode::list, kList, "-l", [](const Options& o) { return o.list; }},
    {Mode::byName, kByName, "-lib-was",
     [](const Options& o) { return o.libraryWasGiven || !o.libraryWas.empty(); }},
    {Mode::map, kMap, "-map", [](const Options& o) { return !o.map.moves.empty(); }},
    {Mode::renumber, kRenumber, nullptr, [](const Options&) { return true; }},
};

bool isTalk(const ModeRow& row) { return (row.bit & kRenumbering) == 0; }

const ModeRow& modeRowOf(const Options& options) {
  for (const ModeRow& row : kModes) {
    if (row.given(options)) return row;
  }
  return kModes[std::size(kModes) - 1];
}

// What goes with what: each option and the modes it goes with.
struct Companion {
  const char* name;
  bool (*given)(const Options&);
  unsigned goesWith;
};

constexpr unsigned kTalks = kFetch | kReceive | kSend;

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
    {"-port", [](const Options& o) { return !o.port.empty(); }, kTalks},
    {"-backup", [](const Options& o) { return !o.backup.empty(); }, kSend},
    {"-all", [](const Options& o) { return o.all; }, kSend},
    {"-pause", [](const Options& o) { return o.pause.milliseconds.has_value(); }, kSend},
    {"-cable", [](const Options& o) { return o.cable; }, kFetch | kSend},
    {"-no-read-back", [](const Options& o) { return o.noReadBack; }, kSend},
    {"-midi", [](const Options& o) { return !o.midi.name.empty(); }, kPorts | kTalks},
};

bool mapGiven(const Options& o) { return !o.map.moves.empty(); }
bool groupGiven(const Options& o) { return !o.from.arg.empty() || !o.to.arg.empty(); }

// A mode's own rules, in the order they are checked: the first broken one is reported.
// The renumbering run's follow the command line's fixed order: the groups, then -o, then
// the one input name.
struct Rule {
  unsigned holdsIn;
  bool (*broken)(const Options&);
  const char* line;
  bool usage = false;
};

constexpr Rule kRules[] = {
    {kFetch, [](const Options& o) { return o.port.empty(); },
     "ERROR: -fetch needs -port NAME, part of the name of the instrument's MIDI port.\n"},
    {kReceive, [](const Options& o) { return o.port.empty(); },
     "ERROR: -receive needs -port NAME, part of the name of the instrument's MIDI port.\n"},
    {kSend, [](const Options& o) { return o.port.empty(); },
     "ERROR: -send needs -port NAME, part of the name of the instrument's MIDI port.\n"},
    {kFetch, [](const Options& o) { return o.outputName.empty(); },
     "ERROR: -fetch needs -o FILE, the new file for the programs it fetches.\n"},
    {kReceive, [](const Options& o) { return o.outputName.empty(); },
     "ERROR: -receive needs -o FILE, the new file for the messages it records.\n"},
    {kSend, [](const Options& o) { return o.noReadBack && !o.backup.empty(); },
     "ERROR: -no-read-back makes no backup; it takes no -backup.\n"},
    // -lib "" and -lib-was "", as a script's unset variable leaves them: never the
    // current folder, nor the option left out.
    {kRenumbering, [](const Options& o) { return o.libraryWasGiven && o.libraryWas.empty(); },
     "ERROR: -lib-was needs a folder.\n"},
    {kRenumbering, [](const Options& o) { return o.libraryGiven && o.library.empty(); },
     "ERROR: -lib needs a folder.\n"},
    {kRenumber | kMap, [](const Options& o) { return !o.library.empty(); },
     "ERROR: -lib goes with -l (to name instruments) or -lib-was (to renumber by name).\n"},
    // A map says every move itself: a group or a swap beside it could only contradict it.
    {kRenumber | kList | kMap,
     [](const Options& o) { return mapGiven(o) && (groupGiven(o) || o.swap); },
     "ERROR: -map takes no -f, -t or -swap.\n"},
    // Renumbering by name says every move itself, as a map does.
    {kList | kByName,
     [](const Options& o) {
       return !o.libraryWas.empty() && (groupGiven(o) || o.swap || mapGiven(o) || o.list);
     },
     "ERROR: -lib-was takes no -f, -t, -swap, -map or -l.\n"},
    {kByName, [](const Options& o) { return o.library.empty(); },
     "ERROR: -lib-was needs -lib, the library installed now.\n"},
    {kList,
     [](const Options& o) {
       return !o.to.arg.empty() || !o.outputName.empty() || o.swap || mapGiven(o);
     },
     "ERROR: -l only lists; it takes no -t, -o, -swap or -map.\n"},
    {kRenumber, [](const Options& o) { return !groupGiven(o); }, "", true},
    // A group not given counts as the factory group, so -f F alone is a no-op too.
    {kRenumber, [](const Options& o) { return o.from.pxlBank == o.to.pxlBank; },
     "ERROR: -f and -t sample group numbers are the same, SKIPPING.\n"},
    {kRenumber | kMap | kByName, [](const Options& o) { return o.outputName.empty(); },
     "ERROR: -o output_filename.syx is required.\n", true},
    {kRenumbering, [](const Options& o) { return o.inputNames.size() != 1; },
     "ERROR: One (and only one) SysEx filename needs to be specified.\n"},
};

std::optional<OptionProblem> severalTalks(const Options& options) {
  std::vector<std::string> talks;
  for (const ModeRow& row : kModes) {
    if (isTalk(row) && row.given(options)) talks.emplace_back(row.name);
  }
  if (talks.size() < 2) return std::nullopt;
  return OptionProblem{"ERROR: " + listedWords(talks, "and") + " go one at a time.\n"};
}

std::optional<OptionProblem> strayCompanion(const Options& options, const ModeRow& mode) {
  for (const Companion& companion : kCompanions) {
    if (!companion.given(options) || (companion.goesWith & mode.bit) != 0) continue;
    if (isTalk(mode) && (companion.goesWith & kRenumbering) != 0) {
      return OptionProblem{std::string("ERROR: ") + mode.name + " takes no " + companion.name +
                           ".\n"};
    }
    std::vector<std::string> talks;
    for (const ModeRow& row : kModes) {
      if (isTalk(row) && (companion.goesWith & row.bit) != 0) talks.emplace_back(row.name);
    }
    return OptionProblem{std::string("ERROR: ") + companion.name + " goes with " +
                         listedWords(talks, "or") + " only.\n"};
  }
  return std::nullopt;
}

}  // namespace

Mode modeOf(const Options& options) { return modeRowOf(options).mode; }

TalkMode talkModeOf(const Options& options) {
  switch (modeOf(options)) {
    case Mode::ports:
      return TalkMode::ports;
    case Mode::fetch:
      return TalkMode::fetch;
    case Mode::receive:
      return TalkMode::receive;
    case Mode::send:
      return TalkMode::send;
    case Mode::renumber:
    case Mode::list:
    case Mode::map:
    case Mode::byName:
      break;
  }
  return TalkMode::none;
}

std::string listedWords(const std::vector<std::string>& words, const std::string& last) {
  std::string text;
  for (std::size_t index = 0; index < words.size(); ++index) {
    if (index > 0) text += index + 1 == words.size() ? " " + last + " " : ", ";
    text += words[index];
  }
  return text;
}

std::optional<OptionProblem> checkOptions(const Options& options) {
  if (std::optional<OptionProblem> several = severalTalks(options)) return several;
  const ModeRow& mode = modeRowOf(options);
  if (std::optional<OptionProblem> stray = strayCompanion(options, mode)) return stray;
  for (const Rule& rule : kRules) {
    if ((rule.holdsIn & mode.bit) == 0 || !rule.broken(options)) continue;
    return OptionProblem{rule.line, rule.usage};
  }
  return std::nullopt;
}
