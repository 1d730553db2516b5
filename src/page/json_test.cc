/*
 * Checks the writer's exact output, first for punctuation across nested values, then for the
 * escaping of single strings.
 */
#include "page/json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriter, PutsCommasAndColonsBetweenNestedValues) {
  // The empty array shows that a comma follows a closed container but none goes inside it, and the
  // largest 64-bit number that every digit is kept.
  page::JsonWriter json;
  json.beginObject()
      .key("status")
      .number(2)
      .key("rows")
      .beginArray()
      .beginObject()
      .key("location")
      .text("U1 P5")
      .endObject()
      .beginArray()
      .endArray()
      .number(std::uint64_t{18446744073709551615U})
      .endArray()
      .key("full")
      .boolean(false)
      .key("output")
      .null()
      .key("presets")
      .raw("[1,2]")
      .key("last")
      .number(-1)
      .endObject();
  EXPECT_EQ(json.json(), R"({"status":2,"rows":[{"location":"U1 P5"},[],18446744073709551615],)"
                         R"("full":false,"output":null,"presets":[1,2],"last":-1})");
}

TEST(JsonWriter, EscapesWhatAJsonStringCannotHold) {
  struct Case {
    // A std::string, not a char pointer, so that with its length given as 8 the text "nul\0byte"
    // keeps what follows the zero byte.
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a \"quoted\" \\ name", R"("a \"quoted\" \\ name")"},
      {std::string("line\nbreak\ttab\x1b[31m\x7f", 20),
       R"("line\u000abreak\u0009tab\u001b[31m\u007f")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"Bänke vom Juni.syx", "\"Bänke vom Juni.syx\""},  // UTF-8 as it is
  };
  for (const Case& c : cases) {
    page::JsonWriter json;
    json.text(c.text);
    EXPECT_EQ(json.json(), c.json) << c.json;
  }
}

}  // namespace
