#pragma once

// The command's rules, shared by the command line and the page: what runs for a set of
// options (the listing, a renumbering run, the talk with the instrument), after the checks
// of what goes with what, and the exit status each ends with. The talk itself is handed in
// by the face that has MIDI; nothing here knows a port.

#include <functional>
#include <span>
#include <string>

#include "command/options.h"
#include "library/library.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/output_stream.h"
#include "renumber/listing.h"

/// The talk with the instrument (-ports, -fetch or -send), its options checked: returns the
/// exit status. Empty where there is no MIDI: such options then end with an ERROR line.
using TalkJob = std::function<int(const Options&, platform::Console, platform::FileSystem&)>;

/// Runs sgrenum on the command-line words (the program name first) and returns the exit
/// status. Everything is printed to `console` (the log channel is its standard error);
/// the files named are opened and created in `files`.
int runEntry(std::span<const std::string> words, platform::Console console,
             platform::FileSystem& files, const TalkJob& talk = {});

/// What the command line does once its words are parsed (and -version is not given): the
/// listing or the run, each after its checks, printing the usage text through `usage`
/// where the command line does. For a caller that has the options without the words.
int runOptions(const Options& options, platform::Console console, platform::FileSystem& files,
               const std::function<void()>& usage, const TalkJob& talk = {});

/// The run of -lib-was and -lib on libraries already read, as checked by the command line:
/// `options` gives the input and output names, -q and -s, the libraries their own names.
int runByName(const library::Library& was, const library::Library& now, const Options& options,
              platform::Console console, platform::FileSystem& files);

/// Prints the message of a failure that ended a run where its channel sends it, and
/// returns the exit status for it.
int printFailure(const platform::Failure& failure, platform::Console console);

/// The exit status of a listing: its failure printed and 1, 0 when it listed a preset, 2
/// when it listed none.
int listingStatus(const platform::Result<Tally>& listing, platform::Console console);
