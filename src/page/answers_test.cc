#include "page/answers.h"

#include <gtest/gtest.h>

namespace {

// The shapes the page's script reads; the values themselves are the session's tests'.
TEST(Answers, AreTheShapesThePageReads) {
  EXPECT_EQ(page::factsJson(),
            R"({"banks":["U1","U2","U3","U4","F1","F2","F3","F4","A1","A2","A3","A4",)"
            R"("Every bank","Edit buffer"],"pause":{"default":100,"min":0,"max":2000},)"
            R"("largestFile":536870912})");
  page::Listing listing;
  listing.status = 1;
  listing.presets.push_back(
      {"U2 P5", {{{"Pad \"A\"", {"U8", "code 70"}, {}, {}}, {"B", {"Factory", "U1"}, {}, {}}}}});
  listing.presetsBefore = 1000;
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
  EXPECT_EQ(page::presetsJson(listing.presets),
            json.substr(json.find('['), json.find("],\"presetsBefore\"") - json.find('[') + 1));
  // Listed with a library: each reference's instrument, or its category and number.
  PresetEntry named{"U1 P1",
                    {{{"A", {"U8", "U8"}, {{{8, 13, 0}, {8, 20, 7}}}, {"Cello", ""}},
                      {"B", {"U8", "U8"}, {{{8, 13, 1}, {8, 13, 2}}}, {"", "Viola"}}}},
                    true};
  EXPECT_EQ(page::presetsJson({&named, 1}),
            R"([{"location":"U1 P1","layers":[{"name":"A","references":["U8","U8"],)"
            R"("instruments":["Cello","category 20 7"]},{"name":"B","references":["U8","U8"],)"
            R"("instruments":["Strings 1","Viola"]}]}])");
  page::LibraryChoice choice{"", "px", 3, "NOTE: Library px: README is not part of a library.\n",
                             std::nullopt};
  const std::string notes = R"("notes":"NOTE: Library px: README is not part of a library.\u000a")";
  EXPECT_EQ(page::libraryJson(choice),
            R"({"problem":"","root":"px","instruments":3,)" + notes + R"(,"listing":null})");
  choice.listing = listing;
  EXPECT_EQ(page::libraryJson(choice), R"({"problem":"","root":"px","instruments":3,)" + notes +
                                           R"(,"listing":)" + json + "}");
  page::RunResult run{2, "out\n", "", false, true, "in-renumbered.syx"};
  EXPECT_EQ(page::runJson(run),
            R"({"status":2,"out":"out\u000a","err":"","changed":false,"offered":true,)"
            R"("outputName":"in-renumbered.syx"})");
}

}  // namespace
