#include "platform/output_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A string stream that says it is a terminal.
class TerminalStream final : public platform::OutputStream {
 public:
  void write(std::string_view) override {}
  bool isTerminal() const override { return true; }
};

struct ShownCase {
  const char* typed;
  const char* onTerminal;
};

// clang-format off
constexpr ShownCase kShownCases[] = {
  {"plain name.syx", "plain name.syx"},            // nothing to change
  {"a\x1b]0;t\x07z", "a?]0;t?z"},                  // ESC and BEL of a title sequence
  {"\r\n\t\x7f", "????"},                          // CR, line break, tab, DEL
  {"\xc2\x9b" "2J", "?2J"},                        // U+009B, CSI: one "?" for two bytes
  {"\xc2\x80\xc2\x9f", "??"},                      // the first and last C1 controls
  {"\xc2\xa0\xc2\x7f", "\xc2\xa0\xc2?"},           // U+00A0 stays; 0xC2 before DEL stays
  {"B\xc3\xa4nke", "B\xc3\xa4nke"},                // other UTF-8 stays
  {"\xff\xc2", "\xff\xc2"},                        // bytes that are not UTF-8 stay, a lone 0xC2 too
};
// clang-format on

TEST(Shown, ReplacesEachControlCharacterOnATerminalOnly) {
  TerminalStream terminal;
  platform::StringStream pipe;
  for (const ShownCase& example : kShownCases) {
    EXPECT_EQ(platform::shown(terminal, example.typed), example.onTerminal) << example.typed;
    EXPECT_EQ(platform::shown(pipe, example.typed), example.typed);
  }
  EXPECT_EQ(platform::shown(terminal, std::string("a\0b", 3)), "a?b");
  EXPECT_EQ(platform::shown(pipe, std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Shown, KeepsTheLineBreakThatEndsALine) {
  TerminalStream terminal;
  EXPECT_EQ(platform::shownLine(terminal, "open a\nb: No such file\n"), "open a?b: No such file\n");
  EXPECT_EQ(platform::shownLine(terminal, "write a\r"), "write a?");
  EXPECT_EQ(platform::shownLine(terminal, ""), "");
  platform::StringStream pipe;
  EXPECT_EQ(platform::shownLine(pipe, "open a\nb\n"), "open a\nb\n");
}

}  // namespace
