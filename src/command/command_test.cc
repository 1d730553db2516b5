#include "command/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/exit_status.h"
#include "platform/memory_files.h"
#include "program_fixture.h"

namespace {

// What a command line printed and ended with, and whether its talk job ran.
struct Ran {
  // Starts at a value that is none of the exit statuses.
  int status = -1;
  std::string out;
  std::string err;
  bool talked = false;
  std::size_t files = 0;  // the files there at the end, in.syx among them
};

// The words after the program name; `talked` gets the options the talk job was given.
Ran runArguments(std::vector<std::string> words, bool withTalk = true,
                 std::vector<instrument::Place>* fetched = nullptr) {
  words.insert(words.begin(), "sgrenum");
  platform::MemoryFileSystem files;
  files.add("in.syx", fixture::makeBlock({.layerAFirst = 8}));
  platform::StringStream out;
  platform::StringStream err;
  Ran ran;
  TalkJob talk = [&ran, fetched](const Options& options, platform::Console, platform::FileSystem&) {
    ran.talked = true;
    if (fetched) *fetched = options.fetch.places;
    return kExitSuccess;
  };
  ran.status = runEntry(words, {out, err}, files, withTalk ? talk : TalkJob());
  ran.out = out.text();
  ran.err = err.text();
  ran.files = files.files().size();
  return ran;
}

Ran runWords(const std::string& line, bool withTalk = true) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space == std::string::npos ? space : space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return runArguments(words, withTalk);
}

// The usage text has to be the first thing on standard error; an ERROR line may follow it.
bool printedUsage(const Ran& ran) { return ran.err.starts_with("Usage: sgrenum "); }

// Each combination the checks refuse: its one ERROR line, status 1, no file made and no
// talk begun. The usage text comes first only where the command line shows it.
TEST(OptionChecks, RefuseEachCombinationWithItsLine) {
  struct Case {
    const char* words;
    std::string line;
    bool usage = false;
  };
  const std::string same = "ERROR: -f and -t sample group numbers are the same, SKIPPING.\n";
  const std::string one = "ERROR: One (and only one) SysEx filename needs to be specified.\n";
  const std::string listOnly = "ERROR: -l only lists; it takes no -t, -o, -swap or -map.\n";
  const std::string mapOnly = "ERROR: -map takes no -f, -t or -swap.\n";
  const std::string noOutput = "ERROR: -o output_filename.syx is required.\n";
  const std::string alone = "ERROR: -lib-was takes no -f, -t, -swap, -map or -l.\n";
  const std::string partner =
      "ERROR: -lib goes with -l (to name instruments) or -lib-was (to renumber by name).\n";
  const std::string needsPort =
      " needs -port NAME, part of the name of the instrument's MIDI port.\n";
  const Case cases[] = {
      {"-f U5 -t u5", same},
      {"-f F -o out.syx in.syx", same},  // -t not given is the factory group
      {"-swap -f U5 -t U5", same},
      {"-f U1 -t U2 -o out.syx", one},
      {"-f U1 -t U2 -o out.syx in.syx b.syx", one},
      {"-f U1 -t U2 in.syx", noOutput, true},
      {"-map U5=U3 in.syx", noOutput, true},
      {"-l -t U2 in.syx", listOnly},
      {"-l -f U1 -o out.syx in.syx", listOnly},
      {"-l -swap in.syx", listOnly},
      {"-l -map U5=U3 in.syx", listOnly},
      {"-l", one},
      {"-map U5=U3 -f U1 -o out.syx in.syx", mapOnly},
      {"-map U5=U3 -swap -o out.syx in.syx", mapOnly},
      {"-l -map U5=U3 -f U5 in.syx", mapOnly},  // before the listing's own check
      {"-map U5=U3 -o out.syx", one},
      {"-lib-was old -lib new -f U8 -o out.syx in.syx", alone},
      {"-lib-was old -lib new -map U8=U9 -o out.syx in.syx", alone},
      {"-lib-was old -lib new -l in.syx", alone},
      {"-lib-was old -o out.syx in.syx",
       "ERROR: -lib-was needs -lib, the library installed now.\n"},
      {"-lib old -o out.syx in.syx", partner},
      {"-lib old -f U8 -t U9 -o out.syx in.syx", partner},
      {"-lib-was old -lib new -o out.syx", one},
      {"-l -lib= in.syx", "ERROR: -lib needs a folder.\n"},
      {"-lib-was= -lib= -o out.syx in.syx", "ERROR: -lib-was needs a folder.\n"},
      {"-lib-was old -lib= -o out.syx in.syx", "ERROR: -lib needs a folder.\n"},
      {"-ports -send new.syx", "ERROR: -ports and -send go one at a time.\n"},
      {"-ports -fetch U1 -send new.syx", "ERROR: -ports, -fetch and -send go one at a time.\n"},
      {"-fetch U1 -port p -o o.syx in.syx", "ERROR: -fetch takes no input file name.\n"},
      {"-send new.syx -port p -lib-was px", "ERROR: -send takes no -lib-was.\n"},
      {"-send new.syx -port p -l", "ERROR: -send takes no -l.\n"},
      {"-ports -o o.syx", "ERROR: -ports takes no -o.\n"},
      {"-send new.syx -port p -o o.syx", "ERROR: -send takes no -o.\n"},
      {"-ports -port p", "ERROR: -port goes with -fetch, -receive or -send only.\n"},
      {"-f U8 -t U12 -o o.syx -port p in.syx",
       "ERROR: -port goes with -fetch, -receive or -send only.\n"},
      {"-l -midi jack in.syx", "ERROR: -midi goes with -ports, -fetch, -receive or -send only.\n"},
      {"-fetch U1 -port p -o o.syx -pause 5", "ERROR: -pause goes with -send only.\n"},
      {"-fetch U1 -port p -o o.syx -backup b.syx", "ERROR: -backup goes with -send only.\n"},
      {"-no-read-back", "ERROR: -no-read-back goes with -send only.\n"},
      {"-l -cable in.syx", "ERROR: -cable goes with -fetch or -send only.\n"},
      {"-fetch U1 -o o.syx", "ERROR: -fetch" + needsPort},
      {"-send new.syx", "ERROR: -send" + needsPort},
      {"-fetch U1 -port p",
       "ERROR: -fetch needs -o FILE, the new file for the programs it fetches.\n"},
      {"-send new.syx -port p -no-read-back -backup b.syx",
       "ERROR: -no-read-back makes no backup; it takes no -backup.\n"},
      // -receive: a talk of its own, with -port, -o and -midi only.
      {"-fetch U1 -receive -port p -o o.syx", "ERROR: -fetch and -receive go one at a time.\n"},
      {"-ports -receive -send new.syx", "ERROR: -ports, -receive and -send go one at a time.\n"},
      {"-receive -send new.syx -port p", "ERROR: -receive and -send go one at a time.\n"},
      {"-receive -port p -o o.syx in.syx", "ERROR: -receive takes no input file name.\n"},
      {"-receive -port p -o o.syx -f U8", "ERROR: -receive takes no -f.\n"},
      {"-receive -port p -o o.syx -map U5=U3", "ERROR: -receive takes no -map.\n"},
      {"-receive -port p -o o.syx -lib px", "ERROR: -receive takes no -lib.\n"},
      {"-receive -port p -o o.syx -cable", "ERROR: -cable goes with -fetch or -send only.\n"},
      {"-receive -port p -o o.syx -all", "ERROR: -all goes with -send only.\n"},
      {"-receive -port p -o o.syx -backup b.syx", "ERROR: -backup goes with -send only.\n"},
      {"-receive -port p -o o.syx -pause 5", "ERROR: -pause goes with -send only.\n"},
      {"-receive -port p -o o.syx -no-read-back", "ERROR: -no-read-back goes with -send only.\n"},
      {"-receive -o o.syx", "ERROR: -receive" + needsPort},
      {"-receive -midi jack -o o.syx", "ERROR: -receive" + needsPort},
      {"-receive", "ERROR: -receive" + needsPort},  // the port before -o
      {"-receive -port p",
       "ERROR: -receive needs -o FILE, the new file for the messages it records.\n"},
  };
  for (const Case& c : cases) {
    const Ran ran = runWords(c.words);
    EXPECT_EQ(ran.status, kExitFailure) << c.words;
    EXPECT_TRUE(ran.err.ends_with(c.line)) << c.words << "\n" << ran.err;
    EXPECT_EQ(printedUsage(ran), c.usage) << c.words;
    if (!c.usage) {
      EXPECT_EQ(ran.err, c.line) << c.words;
      EXPECT_EQ(ran.out, "") << c.words;
    }
    EXPECT_FALSE(ran.talked) << c.words;
    EXPECT_EQ(ran.files, 1u) << c.words;
  }
}

// Neither -f nor -t: the usage text alone. -h: the usage with status 2.
TEST(OptionChecks, ShowTheUsageWhereNothingIsAsked) {
  // Giving -o and an input doesn't help when no group is named. The message for this problem is
  // empty, so no ERROR may appear, and the status is 1, unlike the 2 of -h.
  const Ran none = runWords("-q -o out.syx in.syx");
  EXPECT_EQ(none.status, kExitFailure);
  EXPECT_TRUE(printedUsage(none));
  EXPECT_EQ(none.err.find("ERROR"), std::string::npos);
  const Ran help = runWords("-h");
  EXPECT_EQ(help.status, kExitUsage);
  EXPECT_TRUE(printedUsage(help));
}

// The talk's options, once they go together, go to the talk job handed in; without one
// (a build without MIDI, the page) they end with a line that says so.
TEST(OptionChecks, HandTheTalkToTheJobGivenOrSayThereIsNoMidi) {
  for (const char* words :
       {"-ports", "-fetch U1,edit -port p -o o.syx -cable", "-receive -port p -o o.syx -midi jack",
        "-send in.syx -port p -cable"}) {
    const Ran talked = runWords(words);
    EXPECT_TRUE(talked.talked) << words;
    EXPECT_EQ(talked.status, kExitSuccess) << words;
    EXPECT_EQ(talked.err, "") << words;

    const Ran without = runWords(words, false);
    EXPECT_EQ(without.status, kExitFailure) << words;
    EXPECT_EQ(without.err,
              "ERROR: This sgrenum was built without MIDI; the page (sgrenum.html) talks to the "
              "instrument, and so does the sgrenum that make install or make package builds "
              "with RtMidi (Debian: librtmidi-dev).\n")
        << words;
  }
}

// -fetch takes places as the tool names them, and the talk gets them in the order named;
// a text that names none ends at the parser, as any value it refuses.
TEST(OptionChecks, HandTheFetchThePlacesNamed) {
  std::vector<instrument::Place> fetched;
  const Ran ran = runArguments({"-fetch", "U1 P20-P128, U2, edit", "-port", "p", "-o", "o.syx"},
                               true, &fetched);
  EXPECT_EQ(ran.status, kExitSuccess);
  ASSERT_EQ(fetched.size(), 109u + 128u + 1u);
  EXPECT_EQ(instrument::placesText(fetched), "U1 P20-P128, U2, Edit buffer");

  const Ran refused = runArguments({"-fetch", "U1 P1-P3, U1 P3", "-port", "p", "-o", "o.syx"});
  EXPECT_EQ(refused.status, kExitUsage);
  EXPECT_TRUE(refused.err.starts_with(
      "invalid value \"U1 P1-P3, U1 P3\" for flag -fetch: U1 P3 is named twice\n"))
      << refused.err;
  EXPECT_FALSE(refused.talked);
}

// A combination the checks take runs: the output is made and the status says it changed.
TEST(OptionChecks, LetATakenCombinationRun) {
  const Ran ran = runWords("-f U8 -t U12 -o out.syx in.syx");
  EXPECT_EQ(ran.status, kExitSuccess);
  EXPECT_EQ(ran.err, "");
  // The input and the new out.syx.
  EXPECT_EQ(ran.files, 2u);
  // With -q the listing prints nothing, yet it still counts the preset it found, and so the status
  // is 0 and not 2.
  const Ran listed = runWords("-l -f U8 -q in.syx");
  EXPECT_EQ(listed.status, kExitSuccess);
  EXPECT_EQ(listed.out, "");
}

}  // namespace
