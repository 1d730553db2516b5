/*
 * Pins the JSON answers by comparing whole texts, so member order, escaping and nulls count as
 * well as the values. The first test fills plain values by hand and reuses one listing, alone and
 * nested in other answers. The second gives happenedJson a list of actions and checks both the
 * text and that the slots view the actions' own bytes. No session or conversation is set up.
 */
#include "page/answers.h"

#include <gtest/gtest.h>

namespace {

// The shapes the page's script reads; the values themselves are the session's tests'.
TEST(Answers, AreTheShapesThePageReads) {
  // These are the real constants and bank names, so changing a pause limit, the largest file or
  // the banks fails here.
  EXPECT_EQ(page::factsJson(),
            R"({"banks":["U1","U2","U3","U4","F1","F2","F3","F4","A1","A2","A3","A4",)"
            R"("Every bank","Edit buffer"],"pause":{"default":100,"min":0,"max":2000},)"
            R"("largestFile":536870912})");
  page::Listing listing;
  listing.status = 1;
  // The quotes in the first layer's name check escaping. The preset is not marked as named, so no
  // "instruments" member is expected.
  listing.presets.push_back(
      {"U2 P5", {{{"Pad \"A\"", {"U8", "code 70"}, {}, {}}, {"B", {"Factory", "U1"}, {}, {}}}}});
  listing.presetsBefore = 1000;
  // A group with no users is still listed, with a count of 0.
  listing.groups = {{"Factory", 1}, {"U1", 0}};
  listing.groupsLine = "Sample groups referenced: Factory in 1 presets.";
  listing.messages = "ERROR: cut\n";
  listing.from = "Factory";
  listing.to = "U1";
  const std::string json =
      R"({"status":1,"presets":[{"location":"U2 P5","layers":[{"name":"Pad \"A\"",)"
      R"("references":["U8","code 70"]},{"name":"B","references":["Factory","U1"]}]}],)"
      R"("presetsBefore":1000,"groups":[{"name":"Factory","users":1},{"name":"U1","users":0}],)"
      R"("from":"Factory","to":"U1","groupsLine":"Sample groups referenced: Factory in 1 )"
      R"(presets.","messages":"ERROR: cut\u000a"})";
  EXPECT_EQ(page::listingJson(listing), json);
  EXPECT_EQ(page::receivedJson({"mine.syx", listing}),
            R"({"closed":"mine.syx","listing":)" + json + "}");
  // The expected array is cut out of the listing's text, from its first bracket to the one just
  // before "presetsBefore"; the added 1 keeps that closing bracket.
  EXPECT_EQ(page::presetsJson(listing.presets),
            json.substr(json.find('['), json.find("],\"presetsBefore\"") - json.find('[') + 1));
  // Listed with a library: each reference's instrument, or its category and number.
  PresetEntry named{"U1 P1",
                    {{{"A", {"U8", "U8"}, {{{8, 13, 0}, {8, 20, 7}}}, {"Cello", ""}},
                      {"B", {"U8", "U8"}, {{{8, 13, 1}, {8, 13, 2}}}, {"", "Viola"}}}},
                    true};
  // Each layer lacks one name, the second in A and the first in B, so a mix-up of positions would
  // show. The raw strings need the delimiter j because the text itself holds a parenthesis
  // followed by a quote, which would end a plain one.
  EXPECT_EQ(
      page::presetsJson({&named, 1}),
      R"([{"location":"U1 P1","layers":[{"name":"A","references":["U8","U8"],)"
      R"j("instruments":["Cello","category 20 7 (not in the library)"]},{"name":"B","references":["U8","U8"],)j"
      R"j("instruments":["Strings 1 (not in the library)","Viola"]}]}])j");
  page::LibraryChoice choice{"", "px", 3, "NOTE: Library px: README is not part of a library.\n",
                             std::nullopt};
  const std::string notes = R"("notes":"NOTE: Library px: README is not part of a library.\u000a")";
  EXPECT_EQ(page::libraryJson(choice),
            R"({"problem":"","root":"px","instruments":3,)" + notes + R"(,"listing":null})");
  // The same choice with a listing must change nothing but the last member, from null to the
  // object.
  choice.listing = listing;
  EXPECT_EQ(page::libraryJson(choice), R"({"problem":"","root":"px","instruments":3,)" + notes +
                                           R"(,"listing":)" + json + "}");
  // A failing status together with an offered output shows that the members are written
  // independently of each other.
  page::RunResult run{2, "out\n", "", false, true, "in-renumbered.syx"};
  EXPECT_EQ(page::runJson(run),
            R"({"status":2,"out":"out\u000a","err":"","changed":false,"offered":true,)"
            R"("outputName":"in-renumbered.syx"})");
}

// What the conversation did, each action in the shape the worker reads, its bytes named by
// their slot and left where they are.
TEST(Answers, NameEachActionsBytesByItsSlot) {
  std::vector<page::PageAction> actions;
  actions.emplace_back(instrument::Send{{0xF0, 0x01, 0xF7}, 120, 3});
  actions.emplace_back(instrument::Progress{2, 5});
  actions.emplace_back(instrument::BackupReady{{0xF0, 0xF7}, "backup-x.syx", "20:21:42", 1});
  actions.emplace_back(page::OriginalsKept{{0xF0, 0x02, 0xF7}, "originals.syx"});
  actions.emplace_back(instrument::Finished{instrument::Outcome::incomplete, "Stopped \"now\"."});
  page::ByteSlots slots;
  // The backup is the third action but has slot 1, since progress carries no bytes. The send's id
  // 3 is passed through and has nothing to do with its slot.
  EXPECT_EQ(page::happenedJson(actions, 250, slots),
            R"({"actions":[{"type":"send","bytes":0,"at":120,"id":3},)"
            R"({"type":"progress","done":2,"planned":5},)"
            R"({"type":"backup","bytes":1,"name":"backup-x.syx","savedAt":"20:21:42"},)"
            R"({"type":"originals","bytes":2,"name":"originals.syx"},)"
            R"({"type":"finished","complete":false,"text":"Stopped \"now\"."}],"wakeAt":250})");
  // Stops the test on a wrong count, because the lines below index the slots.
  ASSERT_EQ(slots.size(), 3u);
  // Equal addresses, not just equal bytes, prove that nothing was copied.
  EXPECT_EQ(slots[0].data(), std::get<instrument::Send>(actions[0]).bytes.data());
  EXPECT_EQ(slots[1].size(), 2u);
  EXPECT_EQ(slots[2].data(), std::get<page::OriginalsKept>(actions[3]).bytes.data());

  page::ByteSlots none;
  // Without actions the array is still there, and the slots stay untouched.
  EXPECT_EQ(page::happenedJson({}, std::nullopt, none), R"({"actions":[],"wakeAt":null})");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(page::questionJson({"", "Send?", "a\nb"}),
            R"({"problem":"","question":"Send?","notes":"a\u000ab"})");
}

}  // namespace
