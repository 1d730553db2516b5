#pragma once

#include <optional>
#include <string>
#include <vector>

#include "flag/flag_set.h"
#include "naming/group_map.h"
#include "naming/sample_group.h"

/// -fetch: banks U1-U4, F1-F4, A1-A4 and edit (the edit buffer), comma-separated, each
/// once, in the order given.
class BankList final : public flag::Value {
 public:
  flag::Error Set(std::string_view text) override;
  std::string String() const override;
  /// The banks as the engine names them ("U1", "Edit buffer").
  std::vector<std::string> banks;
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
  BankList fetch;           // -fetch: the banks to fetch into -o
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

/// What a command line asks of the instrument, when it does.
enum class TalkMode { none, ports, fetch, receive, send };
TalkMode talkModeOf(const Options& options);

/// Declares the options: the six of the renumbering run, then -l, -swap, -map, -lib and
/// -lib-was, then those of the talk with the instrument.
void declareOptions(flag::FlagSet& flags, Options& options);

/// The checks made on the option combination before any file is touched; the first that
/// fails ends the run.
enum class OptionProblem {
  noGroups,               // neither -f nor -t given: the usage text
  sameGroups,             // -f and -t name the same group
  noOutputName,           // -o missing: the usage text, then an ERROR line
  notOneInputName,        // zero or several input names
  listingTakesNoTarget,   // -l with -t, -o, -swap or -map
  mapTakesNoGroups,       // -map with -f, -t or -swap
  libraryWasAlone,        // -lib-was with -f, -t, -swap, -map or -l
  libraryWasNeedsNow,     // -lib-was without -lib
  libraryAlone,           // -lib without -l or -lib-was
  libraryNeedsFolder,     // -lib ""
  libraryWasNeedsFolder,  // -lib-was ""
};

/// The first problem with the combination of `options` for a renumbering run: for
/// -lib-was and for -map, its own combination, then the output name and the input name;
/// else -lib alone, then the fixed order above.
std::optional<OptionProblem> checkOptions(const Options& options);

/// The first problem with the combination of `options` for a listing (-l); -map with
/// -f, -t or -swap is reported first, as for a run, then -lib-was.
std::optional<OptionProblem> checkListingOptions(const Options& options);

/// The first problem with what goes with what among the options of the talk with the
/// instrument and the others, as its ERROR line; none when no option of the talk is given
/// or they go together. Checked before any other check, file or port.
std::optional<std::string> checkTalkOptions(const Options& options);

/// "-a", "-a or -b", "-a, -b or -c", with `last` ("or", "and") before the last word.
std::string listedWords(const std::vector<std::string>& words, const std::string& last);

/// The ERROR line of a problem; empty for noGroups, which shows only the usage text.
std::string problemMessage(OptionProblem problem);
