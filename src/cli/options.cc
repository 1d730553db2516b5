/*
 * Binds the command-line flags to the fields of an Options object and decides which combinations
 * of them can go ahead. Parsing writes through the pointers that declareOptions hands over, so the
 * object must outlive it. Afterwards checkOptions judges a renumbering and checkListingOptions a
 * listing; each returns the first problem found, or nothing, and problemMessage turns a problem
 * into text. Where several rules are broken, the order of the tests therefore decides which
 * message the user sees.
 */
#include "cli/options.h"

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
}

namespace {

bool mapGiven(const Options& options) { return !options.map.moves.empty(); }

// A map says every move itself: a group or a swap beside it could only contradict it.
bool mapWithGroups(const Options& options) {
  // An empty arg stands for a group that was not given.
  return mapGiven(options) &&
         (!options.from.arg.empty() || !options.to.arg.empty() || options.swap);
}

// Renumbering by name says every move itself, as a map does.
bool libraryWasWithOthers(const Options& options) {
  // -lib is left out of this test because renumbering by name needs it.
  return !options.libraryWas.empty() && (!options.from.arg.empty() || !options.to.arg.empty() ||
                                         options.swap || mapGiven(options) || options.list);
}

// Reached only with -lib-was given. Conflicts are tested before missing options: -lib-was with -f
// but without -lib reports the conflict.
std::optional<OptionProblem> checkByNameOptions(const Options& options) {
  if (libraryWasWithOthers(options)) return OptionProblem::libraryWasAlone;
  if (options.library.empty()) return OptionProblem::libraryWasNeedsNow;
  if (options.outputName.empty()) return OptionProblem::noOutputName;
  if (options.inputNames.size() != 1) return OptionProblem::notOneInputName;
  return std::nullopt;
}

}  // namespace

std::optional<OptionProblem> checkOptions(const Options& options) {
  // This must come before the next test, which refuses every remaining use of -lib.
  if (!options.libraryWas.empty()) return checkByNameOptions(options);
  if (!options.library.empty()) return OptionProblem::libraryAlone;
  if (mapWithGroups(options)) return OptionProblem::mapTakesNoGroups;
  if (mapGiven(options)) {
    if (options.outputName.empty()) return OptionProblem::noOutputName;
    if (options.inputNames.size() != 1) return OptionProblem::notOneInputName;
    return std::nullopt;
  }
  // -swap alone ends here too, since it names no group. With -f U8 -swap the check goes on, and U8
  // is exchanged with the factory group.
  if (options.from.arg.empty() && options.to.arg.empty()) return OptionProblem::noGroups;
  // A group not given counts as the factory group, so -f F alone is a no-op too.
  if (options.from.pxlBank == options.to.pxlBank) return OptionProblem::sameGroups;
  if (options.outputName.empty()) return OptionProblem::noOutputName;
  if (options.inputNames.size() != 1) return OptionProblem::notOneInputName;
  return std::nullopt;
}

// -f stays allowed, as the listing's filter, and so does -lib. With -l set, libraryWasWithOthers
// is true for any -lib-was. The map test comes first, so -map with -f gets the map's message,
// while -map alone gets the listing's.
std::optional<OptionProblem> checkListingOptions(const Options& options) {
  if (mapWithGroups(options)) return OptionProblem::mapTakesNoGroups;
  if (libraryWasWithOthers(options)) return OptionProblem::libraryWasAlone;
  if (!options.to.arg.empty() || !options.outputName.empty() || options.swap || mapGiven(options)) {
    return OptionProblem::listingTakesNoTarget;
  }
  if (options.inputNames.size() != 1) return OptionProblem::notOneInputName;
  return std::nullopt;
}

std::string problemMessage(OptionProblem problem) {
  switch (problem) {
    case OptionProblem::noGroups:
      // Empty, so a caller that prints the message shows nothing for this case; the other texts
      // end with their own line break.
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
    case OptionProblem::libraryAlone:
      return "ERROR: -lib goes with -l (to name instruments) or -lib-was (to renumber by "
             "name).\n";
  }
  // Reached only by a value without a case above. With no default label, compilers that check
  // switches can warn when a new problem has no message.
  return "";
}
