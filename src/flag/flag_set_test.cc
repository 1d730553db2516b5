/*
 * Checks the option parser through its public interface: the accepted word forms, where options
 * end, the error texts, help and the option listing. Parsing tests go through parse(), which
 * registers the same four options on a new flag set and leaves the outcome in a Parsed. Messages
 * and a usage marker share one in-memory stream, so comparing its text checks their order too. The
 * listing tests build their own sets, because registration order and starting values matter there.
 */
#include "flag/flag_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A value type of the test's own, to show that custom values know nothing of the parser.
struct Letter final : flag::Value {
  // Also the text of a fresh Letter, which the listing compares with the default to decide whether
  // to show it.
  std::string letter = "x";
  flag::Error Set(std::string_view text) override {
    // Refuses the empty text as well, and leaves `letter` as it was.
    if (text.size() != 1) return "one letter please";
    letter = std::string(text);
    return std::nullopt;
  }
  std::string String() const override { return letter; }
};

// Holds the option targets outside parse(): the flag set keeps pointers to them and is gone when
// parse() returns, while the tests still read the values.
struct Parsed {
  bool loud = false;
  bool verbose = false;
  std::string name;
  Letter letter;
  platform::StringStream output;
  int usageCalls = 0;
  flag::ParseResult result;
};

// `words` may die with this call, since the result holds copies of the remaining arguments.
void parse(Parsed& parsed, std::vector<std::string> words) {
  flag::FlagSet flags(parsed.output);
  flags.addSwitch("l", &parsed.loud, "Loud.");
  flags.addSwitch("verbose", &parsed.verbose, "Verbose.");
  flags.addText("name", &parsed.name, "A name.");
  flags.addValue("c", &parsed.letter, "A letter.", Letter{}.String());
  // Writes to the same stream as the error messages, so a usage call made before the message would
  // change the expected text.
  flags.setUsage([&] {
    ++parsed.usageCalls;
    parsed.output.write("<usage>\n");
  });
  parsed.result = flags.parse(words);
}

using Kind = flag::ParseResult::Kind;

TEST(FlagSet, TakesOneOrTwoDashesAndEqualsForms) {
  Parsed parsed;
  // "-name=a=b" is split at its first equals sign only, giving "a=b". "rest" has no dash and ends
  // the options, so the "-l" after it stays an argument.
  parse(parsed, {"--l", "-name=a=b", "--c", "q", "rest", "-l"});
  EXPECT_EQ(parsed.result.kind, Kind::parsed);
  EXPECT_TRUE(parsed.loud);
  EXPECT_EQ(parsed.name, "a=b");
  EXPECT_EQ(parsed.letter.letter, "q");
  EXPECT_EQ(parsed.result.arguments, (std::vector<std::string>{"rest", "-l"}));
  EXPECT_EQ(parsed.output.text(), "");
  EXPECT_EQ(parsed.usageCalls, 0);
}

TEST(FlagSet, NextWordIsTheValueWhateverItLooksLike) {
  Parsed parsed;
  // "-name" takes the next word without looking at its dash, so this "-l" never reaches the
  // switch.
  parse(parsed, {"-name", "-l", "--", "-verbose"});
  EXPECT_EQ(parsed.name, "-l");
  EXPECT_FALSE(parsed.loud);
  EXPECT_FALSE(parsed.verbose);  // "--" ended the options and was dropped
  EXPECT_EQ(parsed.result.arguments, (std::vector<std::string>{"-verbose"}));
}

TEST(FlagSet, LoneDashEndsTheOptionsAndStays) {
  Parsed parsed;
  // A word shorter than two characters ends the options without being consumed, unlike "--".
  parse(parsed, {"-l", "-", "-verbose"});
  EXPECT_TRUE(parsed.loud);
  EXPECT_EQ(parsed.result.arguments, (std::vector<std::string>{"-", "-verbose"}));
}

TEST(FlagSet, SwitchTakesOnlyTheBooleanWords) {
  for (const char* on : {"1", "t", "T", "TRUE", "true", "True"}) {
    Parsed parsed;
    parse(parsed, {std::string("-l=") + on});
    EXPECT_TRUE(parsed.loud) << on;
  }
  for (const char* off : {"0", "f", "F", "FALSE", "false", "False"}) {
    Parsed parsed;
    // The plain "-l" first turns the switch on, so a false result must come from the off word and
    // not from the starting value.
    parse(parsed, {"-l", std::string("-l=") + off});
    EXPECT_FALSE(parsed.loud) << off;
  }
  Parsed separate;
  parse(separate, {"-l", "false"});  // a separate word is never a switch's value
  EXPECT_TRUE(separate.loud);
  EXPECT_EQ(separate.result.arguments, (std::vector<std::string>{"false"}));
}

TEST(FlagSet, OptionGivenTwiceKeepsItsLastValue) {
  Parsed parsed;
  // Mixes the separate and equals forms, as both end in the same Set call, which overwrites the
  // earlier value.
  parse(parsed, {"-name", "first", "-name=second", "-c=a", "-c", "b"});
  EXPECT_EQ(parsed.name, "second");
  EXPECT_EQ(parsed.letter.letter, "b");
}

struct ErrorCase {
  std::vector<std::string> words;
  std::string message;
};

TEST(FlagSet, ReportsEachErrorThenCallsTheUsageOnce) {
  // At most two dashes are stripped: "---l" leaves "-l", whose leading dash is a syntax error, and
  // "--=l" leaves "=l", which has no name.
  const ErrorCase cases[] = {
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"---l"}, "bad flag syntax: ---l"},
      {{"--=l"}, "bad flag syntax: --=l"},
      {{"-L"}, "flag provided but not defined: -L"},           // names match with case
      {{"--nope=3"}, "flag provided but not defined: -nope"},  // shown without the value
      {{"-name"}, "flag needs an argument: -name"},
      {{"--c"}, "flag needs an argument: -c"},  // one dash in messages
      {{"-l=yes"}, "invalid boolean value \"yes\" for -l: parse error"},
      {{"-verbose="}, "invalid boolean value \"\" for -verbose: parse error"},
      {{"-l=\x1b"}, "invalid boolean value \"\\x1b\" for -l: parse error"},
      {{"-c", "ab"}, "invalid value \"ab\" for flag -c: one letter please"},
      {{"--c=\"\xff"}, "invalid value \"\\\"\\xff\" for flag -c: one letter please"},
      {{"-l", "-x", "-c", "bad"}, "flag provided but not defined: -x"},  // the first error wins
  };
  for (const ErrorCase& testCase : cases) {
    Parsed parsed;
    parse(parsed, testCase.words);
    EXPECT_EQ(parsed.result.kind, Kind::failed) << testCase.message;
    EXPECT_EQ(parsed.result.message, testCase.message);
    // The whole output is compared, so a second message or a usage text ahead of the message fails
    // here.
    EXPECT_EQ(parsed.output.text(), testCase.message + "\n<usage>\n");
    EXPECT_EQ(parsed.usageCalls, 1);
  }
}

TEST(FlagSet, HelpNamesCallTheUsageWithoutAMessage) {
  // Neither name is registered, so both reach the parser's built-in help, which ignores a value
  // such as "=1".
  for (const char* word : {"-h", "--h", "-help", "--help", "-help=1", "-h=x"}) {
    Parsed parsed;
    // The undefined "-x" would fail the parse if it went on past the help word.
    parse(parsed, {"-l", word, "-x"});
    EXPECT_EQ(parsed.result.kind, Kind::helpAsked) << word;
    EXPECT_EQ(parsed.output.text(), "<usage>\n") << word;
  }
}

TEST(FlagSet, ListingIsSortedWithTheDocumentedLayout) {
  platform::StringStream output;
  bool loud = false;
  bool verbose = false;
  std::string name;
  Letter letter;
  flag::FlagSet flags(output);
  // Registered in an order that differs from the sorted one, so the expected text shows the
  // sorting.
  flags.addSwitch("verbose", &verbose, "Verbose.");
  flags.addText("name", &name, "A name\nover two lines.");
  flags.addValue("c", &letter, "A letter.", Letter{}.String());
  flags.addSwitch("l", &loud, "Loud.");
  flags.printDefaults();
  // "  -l" is four characters and keeps its description on the same line after a tab; "  -c value"
  // is longer and moves it to the next line.
  EXPECT_EQ(output.text(),
            "  -c value\n    \tA letter.\n"
            "  -l\tLoud.\n"
            "  -name string\n    \tA name\n    \tover two lines.\n"
            "  -verbose\n    \tVerbose.\n");
}

TEST(FlagSet, ListingShowsDefaultsThatDifferFromAnEmptyValue) {
  platform::StringStream output;
  bool on = true;
  std::string name = "a \"b\"";
  Letter letter;
  // Set before addValue, which records the default's text at registration; a later change would
  // not show in the listing.
  letter.letter = "z";
  flag::FlagSet flags(output);
  flags.addSwitch("l", &on, "Loud.");
  flags.addText("name", &name, "A name.");
  flags.addValue("c", &letter, "A letter.", Letter{}.String());
  flags.printDefaults();
  // Only the text option's default is quoted and escaped; the custom value's z and the switch's
  // true appear bare.
  EXPECT_EQ(output.text(),
            "  -c value\n    \tA letter. (default z)\n"
            "  -l\tLoud. (default true)\n"
            "  -name string\n    \tA name. (default \"a \\\"b\\\"\")\n");
}

}  // namespace
