#include "flag/quote.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
  const char* input;
  const char* quoted;
};

// clang-format off
const QuoteCase kQuoteCases[] = {
    {"", R"("")"},                                  // empty text
    {"U33", R"("U33")"},                            // plain ASCII
    {"a\"b\\c", R"("a\"b\\c")"},                    // quote and backslash
    {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},      // the seven short escapes
    {"\x7f", R"("\x7f")"},                          // DEL
    {"\x1b[2J", R"("\x1b[2J")"},                    // an escape sequence is defused
    {"\xff", R"("\xff")"},                          // a byte that is never UTF-8
    {"\xc3", R"("\xc3")"},                          // a cut-off two-byte sequence
    {"\xe2\x82", R"("\xe2\x82")"},                  // a cut-off three-byte sequence
    {"\xc0\xaf", R"("\xc0\xaf")"},                  // an overlong form
    {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // an encoded surrogate
    {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
    {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""}, // é: printable non-ASCII stays
    {"\xe6\x97\xa5", "\"\xe6\x97\xa5\""},           // a CJK ideograph from a range entry
    {"\xf0\x9f\x8e\xb9", "\"\xf0\x9f\x8e\xb9\""},   // an emoji (a symbol) stays
    {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},           // an encoded U+FFFD is a symbol
    {"\xc2\x85", R"("\u0085")"},                    // a C1 control
    {"\xc2\xa0", R"("\u00a0")"},                    // no-break space: a separator
    {"\xc2\xad", R"("\u00ad")"},                    // soft hyphen: a format character
    {"\xe2\x80\x8b", R"("\u200b")"},                // zero-width space: format
    {"\xe2\x80\xa8", R"("\u2028")"},                // line separator
    {"\xee\x80\x80", R"("\ue000")"},                // private use
    {"\xef\xbf\xbf", R"("\uffff")"},                // a noncharacter, unassigned
    {"\xf3\xa0\x80\x81", R"("\U000e0001")"},        // a format character above U+FFFF
    {"\xf4\x8f\xbf\xbd", R"("\U0010fffd")"},        // plane 16 private use
    {" ", R"(" ")"},                                // the ASCII space is printable
};
// clang-format on

TEST(Quote, EscapesExactlyTheNonPrintableCharacters) {
  for (const QuoteCase& testCase : kQuoteCases) {
    std::string input = testCase.input;
    std::string expected = testCase.quoted;
    EXPECT_EQ(flag::quote(input), expected) << "input " << expected;
  }
}

TEST(Quote, EscapesNulAndOtherAsciiControlsInHex) {
  EXPECT_EQ(flag::quote(std::string("\0\x01\x1f", 3)), R"("\x00\x01\x1f")");
}

TEST(Quote, PrintableTableMatchesKnownCategories) {
  EXPECT_TRUE(flag::isPrintable(U'A'));
  EXPECT_TRUE(flag::isPrintable(U'~'));
  EXPECT_TRUE(flag::isPrintable(U'\u0301'));   // a combining mark
  EXPECT_FALSE(flag::isPrintable(U'\u0378'));  // unassigned
  EXPECT_FALSE(flag::isPrintable(0x10FFFF));
  EXPECT_FALSE(flag::isPrintable(0x110000));
}

}  // namespace
