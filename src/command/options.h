#pragma once

#include <optional>
#include <string>
#include <vector>

#include "flag/flag_set.h"
#include "instrument/place.h"
#include "naming/group_map.h"
#include "naming/sample_group.h"

/// -fetch: the places to fetch as the tool names them ("U1 P20-P128, U2", "U1,U2",
/// "edit"), each once, in the order given.
class PlaceList final : public flag::Value {
 public:
  flag::Error Set(std::string_view text) override;
  std::string String() const override;
  std::vector<instrument::Place> places;
};

/// -pause: whole milliseconds between messages, within the page's bounds.
class PauseValue final : public flag::Value {
 public:
  flag::Error Set(std::string_view text) override;
  std::string String() const override;
  std::optional<long long> milliseconds;
};

/// -midi: the back end to talk through, "alsa" or "jack".
class BackEndValue final : public flag::Value {
 public:
  flag::Error Set(std::string_view text) override;
  std::string String() const override { return name; }
  std::string name;
};

/// Everything the command line says, once parsed.
struct Options {
  /// `log` is the log channel of the two group values.
  explicit Options(platform::OutputStream& log) : from(log), to(log) {}

  bank from;                            // -f: the group referred to now
  bank to;                              // -t: the group to refer to instead
  std::string outputName;               // -o
  bool quiet = false;                   // -q
  bool summary = false;                 // -s
  bool version = false;                 // -version
  bool list = false;                    // -l: list the groups, write nothing
  bool swap = false;                    // -swap: exchange -f and -t
  GroupMap map;                         // -map: several groups moved in one pass
  std::string library;                  // -lib: the instrument library installed now
  std::string libraryWas;               // -lib-was: the library the programs were made with
  bool libraryGiven = false;            // -lib was given, even as ""
  bool libraryWasGiven = false;         // -lib-was was given, even as ""
  std::vector<std::string> inputNames;  // the words after the options

  // Talking to the instrument.
  bool ports = false;       // -ports: list the MIDI ports
  PlaceList fetch;          // -fetch: the places to fetch into -o
  bool receive = false;     // -receive: record what the instrument sends into -o
  std::string send;         // -send: the file to send
  std::string port;         // -port: part of the ports' names
  std::string backup;       // -backup: the backup's file name
  bool all = false;         // -all: every message of the file
  PauseValue pause;         // -pause
  bool cable = false;       // -cable
  bool noReadBack = false;  // -no-read-back: paced sending only
  BackEndValue midi;        // -midi
};

/// What a command line asks for, chosen from the options given before anything else:
/// what goes with it, and what runs, follow from it.
enum class Mode { renumber, list, map, byName, ports, fetch, receive, send };
/// The mode of `options`: the talk's that is given first (several are refused), else
/// -l's, -lib-was's, -map's, or the renumbering of -f and -t.
Mode modeOf(const Options& options);

/// What a command line asks of the instrument, when it does.
enum class TalkMode { none, ports, fetch, receive, send };
TalkMode talkModeOf(const Options& options);

/// Declares the options: the six of the renumbering run, then -l, -swap, -map, -lib and
/// -lib-was, then those of the talk with the instrument.
void declareOptions(flag::FlagSet& flags, Options& options);

/// A combination of options refused: its ERROR line (empty where the usage text alone
/// says it), and whether the usage text goes before it.
struct OptionProblem {
  std::string line;
  bool usage = false;
};

/// The first problem with what goes with what for the mode of `options`, before any file
/// or port is touched: several talk modes, an option that goes with another mode, then
/// the mode's own rules in their fixed order. None when they go together.
std::optional<OptionProblem> checkOptions(const Options& options);

/// "-a", "-a or -b", "-a, -b or -c", with `last` ("or", "and") before the last word.
std::string listedWords(const std::vector<std::string>& words, const std::string& last);
