/*
 * Checks the writer's exact output for nesting and escaping, then its debug checks on the order of
 * calls. The last two tests run tables of cases, with a new writer for each, since a writer holds
 * one text and cannot be reset.
 */
#include "page/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(JsonWriter, PutsCommasAndColonsBetweenNestedValues) {
  page::JsonWriter json;
  // The chain puts an object, an empty array and a number side by side in one array, so commas are
  // tested after a close as well as after a plain value. The empty array shows that opening a
  // bracket leaves no comma behind.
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
      .beginArray()
      .number(1)
      .number(2)
      .endArray()
      .key("last")
      .number(-1)
      .endObject();
  // The large number is 2 to the power 64, less 1, the greatest std::uint64_t; it must come out
  // digit for digit.
  EXPECT_EQ(json.json(), R"({"status":2,"rows":[{"location":"U1 P5"},[],18446744073709551615],)"
                         R"("full":false,"output":null,"presets":[1,2],"last":-1})");
}

TEST(JsonWriter, EscapesWhatAJsonStringCannotHold) {
  struct Case {
    std::string text;
    const char* json;
  };
  // Two inputs give their length. For the one with a NUL it is essential: without the 8, the
  // string would end after its first three characters. The count includes each escape as one byte,
  // so it must change with the literal.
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

// A debug build stops at the first step out of order, so that no answer of a broken shape
// reaches the page's script.
TEST(JsonWriterDeathTest, StopsAtAStepOutOfOrderInDebugBuilds) {
  // The message is matched against what the failed assert prints, which includes the text of its
  // condition. Rewording an assert in the writer can therefore break a case here.
  struct Case {
    const char* what;
    const char* message;  // what the failed check says
    std::function<void(page::JsonWriter&)> steps;
  };
  const Case cases[] = {
      {"a key in an array", "a key outside",
       [](page::JsonWriter& json) { json.beginArray().key("a"); }},
      {"a key at the top", "a key outside", [](page::JsonWriter& json) { json.key("a"); }},
      {"two keys in a row", "two keys",
       [](page::JsonWriter& json) { json.beginObject().key("a").key("b"); }},
      {"a member without its key", "without its key",
       [](page::JsonWriter& json) { json.beginObject().number(1); }},
      {"a key without its value", "a key without its value",
       [](page::JsonWriter& json) { json.beginObject().key("a").endObject(); }},
      {"an object closed as an array", "matches no open",
       [](page::JsonWriter& json) { json.beginObject().endArray(); }},
      {"an array closed as an object", "matches no open",
       [](page::JsonWriter& json) { json.beginArray().endObject(); }},
      {"a close with nothing open", "matches no open",
       [](page::JsonWriter& json) { json.endArray(); }},
      {"a second value at the top", "a second value",
       [](page::JsonWriter& json) { json.null().text("x"); }},
      {"a second object at the top", "a second value",
       [](page::JsonWriter& json) { json.beginObject().endObject().beginObject(); }},
      {"the text of an object still open", "before it is whole",
       [](page::JsonWriter& json) { (void)json.beginObject().key("a").null().json(); }},
      {"the text of nothing", "before it is whole",
       [](page::JsonWriter& json) { (void)json.json(); }},
  };
  for (const Case& c : cases) {
    page::JsonWriter json;
    // In a debug build the steps run in a child process that must die with the message. With
    // NDEBUG they simply run here, and the writer must get through them without crashing; their
    // text is not compared.
    EXPECT_DEBUG_DEATH(c.steps(json), c.message) << c.what;
  }
}

}  // namespace
