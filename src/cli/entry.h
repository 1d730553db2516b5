#pragma once

#include <functional>
#include <span>
#include <string>

#include "cli/listing.h"
#include "cli/options.h"
#include "cli/talk.h"
#include "library/library.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/output_stream.h"

/// Runs sgrenum on the command-line words (the program name first) and returns the exit
/// status. Everything is printed to `console` (the log channel is its standard error);
/// the files named are opened and created in `files`.
/// The talk with the instrument goes through `talk`'s MIDI.
int runEntry(std::span<const std::string> words, platform::Console console,
             platform::FileSystem& files, const TalkContext& talk = {});

/// What the command line does once its words are parsed (and -version is not given): the
/// listing or the run, each after its checks, printing the usage text through `usage`
/// where the command line does. For a caller that has the options without the words.
int runOptions(const Options& options, platform::Console console, platform::FileSystem& files,
               const std::function<void()>& usage, const TalkContext& talk = {});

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
