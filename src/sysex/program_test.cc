/*
 * Checks the reference and text functions on payloads built from small recipes, in which just the
 * fields under test are set. The remapping cases run one table over both layers and compare the
 * entire payload, while the others read single values back. Positions are written out as plain
 * numbers, so a wrong offset constant in the program code cannot hide in the expectations.
 */
#include "sysex/program.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "program_fixture.h"

namespace {

// One move (U8 to U12), a swap of the two and a rotation of three, through the same table.
sysex::CodeTable tableOf(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> moves) {
  // Starting from the identity table means that codes not listed in the moves must come through
  // unchanged.
  sysex::CodeTable table = sysex::identityTable();
  for (auto [from, to] : moves) table[from] = to;
  return table;
}

TEST(RemapLayer, LooksEachReferenceUpOnceInItsOwnLayer) {
  struct Case {
    fixture::ProgramRecipe recipe;
    sysex::CodeTable table;
    std::array<std::uint8_t, 4> expected;  // the references at 34, 99, 2082 and 2147 after
    bool layerA;
    bool layerB;
  };
  const sysex::CodeTable move = tableOf({{8, 44}});
  const sysex::CodeTable swap = tableOf({{8, 44}, {44, 8}});
  // Shows up repeated lookups: 1 must become 2, whereas following the table further would lead to
  // 3 and then back to 1.
  const sysex::CodeTable rotation = tableOf({{1, 2}, {2, 3}, {3, 1}});
  const Case cases[] = {
      {{.layerAFirst = 8}, move, {44, 0, 0, 0}, true, false},   // at 34 only
      {{.layerASecond = 8}, move, {0, 44, 0, 0}, true, false},  // at 99 only
      {{.layerAFirst = 8, .layerASecond = 8}, move, {44, 44, 0, 0}, true, false},
      {{.layerBFirst = 8}, move, {0, 0, 44, 0}, false, true},
      {{.layerBSecond = 8}, move, {0, 0, 0, 44}, false, true},
      {{.layerAFirst = 8, .layerBSecond = 8}, move, {44, 0, 0, 44}, true, true},
      {{.layerAFirst = 9, .layerASecond = 7, .layerBFirst = 44}, move, {9, 7, 44, 0}, false, false},
      {{.layerAFirst = 8, .layerASecond = 44}, swap, {44, 8, 0, 0}, true, false},
      {{.layerAFirst = 44, .layerASecond = 44}, swap, {8, 8, 0, 0}, true, false},
      {{.layerAFirst = 3, .layerBSecond = 44}, swap, {3, 0, 0, 8}, false, true},
      {{.layerAFirst = 1, .layerASecond = 2, .layerBFirst = 3, .layerBSecond = 4},
       rotation,
       {2, 3, 1, 4},
       true,
       true},
      {{.layerAFirst = 4, .layerBFirst = 200}, rotation, {4, 0, 200, 0}, false, false},
  };
  for (const Case& c : cases) {
    sysex::Payload payload = fixture::makePayload(c.recipe);
    // A copy of the untouched payload with just the four references replaced, so a write to any
    // other position fails the comparison too.
    sysex::Payload expected = payload;
    // Layer B's positions are layer A's plus 2,048: 34 + 2,048 = 2,082 and 99 + 2,048 = 2,147.
    const std::size_t positions[] = {34, 99, 2082, 2147};
    for (std::size_t index = 0; index < 4; ++index) expected[positions[index]] = c.expected[index];
    // The layers are remapped by separate calls, and each result speaks for its own layer: with
    // the only 8 in layer B, the first call must return false and the second true.
    EXPECT_EQ(sysex::remapLayer(payload, sysex::kLayerAStart, c.table), c.layerA);
    EXPECT_EQ(sysex::remapLayer(payload, sysex::kLayerBStart, c.table), c.layerB);
    EXPECT_EQ(payload, expected);
  }
}

TEST(RefersTo, LooksAtTheFourReferences) {
  sysex::Payload payload = fixture::makePayload({.layerASecond = 8, .layerBFirst = 44});
  EXPECT_TRUE(sysex::refersTo(payload, 8));
  EXPECT_TRUE(sysex::refersTo(payload, 44));
  // The two references the recipe leaves out are 0, and 0 counts as a code like any other.
  EXPECT_TRUE(sysex::refersTo(payload, 0));
  EXPECT_FALSE(sysex::refersTo(payload, 9));
}

TEST(LayerReferences, ReadsTheFourPositions) {
  // Four different values, so that mixing up the layers or the order within a layer cannot pass.
  // The 200 also shows that codes above 127 survive.
  sysex::Payload payload = fixture::makePayload(
      {.layerAFirst = 1, .layerASecond = 2, .layerBFirst = 3, .layerBSecond = 200});
  EXPECT_EQ(sysex::layerReferences(payload, sysex::kLayerAStart),
            (std::array<std::uint8_t, 2>{1, 2}));
  EXPECT_EQ(sysex::layerReferences(payload, sysex::kLayerBStart),
            (std::array<std::uint8_t, 2>{3, 200}));
}

TEST(LayerName, NameBytesCannotDriveTheTerminal) {
  sysex::Payload payload = fixture::makePayload({.layerBName = "Bass"});
  // Fifteen bytes with an escape, a bell, a delete, a two-byte UTF-8 letter and a 0x01 among
  // printable ones. Each byte is judged alone, so the letter turns into two question marks.
  const std::string raw = "\x1b[2J\x07Pad\x7f\xc3\xa9\x01~ Z";
  std::copy(raw.begin(), raw.end(), payload.begin() + 418);
  payload[418 + 19] = 0x9B;  // the name's last byte: a one-byte control sequence introducer
  // The escape sequence loses its lead byte and stays as the harmless text "[2J". The four bytes
  // between the Z and the final 0x9B appear as spaces, which makes 20 characters in total.
  EXPECT_EQ(sysex::layerName(payload, sysex::kLayerAStart), "?[2J?Pad????~ Z    ?");
  // Layer B's name starts 2,048 bytes later; zero padding shows as spaces.
  EXPECT_EQ(sysex::layerName(payload, sysex::kLayerBStart), "Bass                ");
}

TEST(LocationText, NamesTheProgramOrTheEditBuffer) {
  // Program number 1 is shown as P2, since the stored number counts from zero. The same header
  // goes into both calls, so the kind alone makes the difference.
  const SysExHdr header{{1, 0x30, 2}, 9, 1};
  EXPECT_EQ(sysex::locationText(sysex::MessageKind::program, header), "A2 P2");
  EXPECT_EQ(sysex::locationText(sysex::MessageKind::editBuffer, header), "Edit buffer");
}

}  // namespace
