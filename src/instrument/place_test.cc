#include "instrument/place.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using instrument::Place;

// Programs first to last (counted from 1) of the bank of id `bankId`.
std::vector<Place> programs(std::uint8_t bankId, unsigned first, unsigned last) {
  std::vector<Place> places;
  for (unsigned program = first; program <= last; ++program) {
    places.push_back({sysex::MessageKind::program, bankId, static_cast<std::uint8_t>(program - 1)});
  }
  return places;
}

std::vector<Place> joined(std::initializer_list<std::vector<Place>> parts) {
  std::vector<Place> places;
  for (const auto& part : parts) places.insert(places.end(), part.begin(), part.end());
  return places;
}

TEST(PlacesFromText, TakesEachFormThatTheToolWritesAndTheirMixes) {
  struct Case {
    const char* text;
    std::vector<Place> places;
  };
  const Case cases[] = {
      {"U1", programs(0, 1, 128)},
      {"U1,U2", joined({programs(0, 1, 128), programs(1, 1, 128)})},
      {"A4 P128", programs(11, 128, 128)},
      {"U1 P20-P128, U2", joined({programs(0, 20, 128), programs(1, 1, 128)})},
      {"F2 P5-P5", programs(5, 5, 5)},  // a run of one is the program
      {"edit", {instrument::kEditBuffer}},
      {"Edit buffer", {instrument::kEditBuffer}},
      // As a Missing line names them: several parts of one bank, the edit buffer last.
      {"A1 P1-P3, A1 P5, A1 P7-P9, Edit buffer",
       joined(
           {programs(8, 1, 3), programs(8, 5, 5), programs(8, 7, 9), {instrument::kEditBuffer}})},
      // Spaces around a part and between a bank and its programs.
      {"  U3 P7 ,U4  P1-P2  ", joined({programs(2, 7, 7), programs(3, 1, 2)})},
      // The order given is kept, across banks too.
      {"U2 P3, U1 P2, U2 P1", joined({programs(1, 3, 3), programs(0, 2, 2), programs(1, 1, 1)})},
      // The end of a send's line copied with its full stop.
      {"U1 P1-P3, U2 P5.", joined({programs(0, 1, 3), programs(1, 5, 5)})},
  };
  for (const Case& testCase : cases) {
    const instrument::NamedPlaces named = instrument::placesFromText(testCase.text);
    EXPECT_EQ(named.problem, "") << testCase.text;
    EXPECT_EQ(named.places, testCase.places) << testCase.text;
  }
}

// Whatever places the tool names, its text names them again: drawn lists of programs of
// any banks, in order, with the edit buffer at either end or not at all.
TEST(PlacesFromText, ReadsBackWhatPlacesTextWrites) {
  std::mt19937 random(53);
  for (int round = 0; round < 500; ++round) {
    std::vector<Place> places;
    const bool editFirst = random() % 4 == 0;
    if (editFirst) places.push_back(instrument::kEditBuffer);
    const unsigned chance = 1 + random() % 100;  // of each place being in the list
    for (std::uint8_t bank = 0; bank < instrument::kBanks; ++bank) {
      if (random() % 3 == 0) continue;
      for (unsigned program = 1; program <= 128; ++program) {
        if (random() % 100 < chance) places.push_back(programs(bank, program, program).front());
      }
    }
    if (!editFirst && random() % 4 == 0) places.push_back(instrument::kEditBuffer);
    if (places.empty()) continue;
    const std::string text = instrument::placesText(places);
    const instrument::NamedPlaces named = instrument::placesFromText(text);
    ASSERT_EQ(named.problem, "") << text;
    ASSERT_EQ(named.places, places) << text;
  }
}

TEST(PlacesFromText, RefusesWhatNamesNoPlaceOrAPlaceTwice) {
  const std::string forms =
      "places are banks U1-U4, F1-F4 and A1-A4, programs as U1 P5, runs as U1 P20-P128, and "
      "edit, comma-separated";
  struct Case {
    const char* text;
    std::string problem;
  };
  const Case cases[] = {
      {"", forms},
      {"U1,", forms},  // an empty part
      {"U1,,U2", forms},
      {".", forms},
      {"U1..", forms},  // one full stop only
      {"U1., U2", forms},
      {"U5", forms},
      {"u1", forms},  // case as the tool writes it
      {"U1 p5", forms},
      {"Edit", forms},
      {"Every bank", forms},  // the page's choice, which the tool never writes as a place
      {"U1P5", forms},
      {"U1 5", forms},
      {"U1 P05", forms},
      {"U1 P5-", forms},
      {"U1 P5-9", forms},
      {"U1 P5 - P9", forms},
      {"U1 P1-P2-P3", forms},
      {"U1 P+5", forms},
      {"U1\tP5", forms},
      {"U1 P0", "U1 P0: programs are P1-P128"},
      {"U1 P129", "U1 P129: programs are P1-P128"},
      {"U2 P1-P1000", "U2 P1-P1000: programs are P1-P128"},
      {"U1 P9-P5", "U1 P9-P5 runs backwards"},
      {"U1,edit,U1", "U1 is named twice"},
      {"edit, Edit buffer", "Edit buffer is named twice"},
      {"U1, U1 P5", "U1 P5 is named twice"},             // within a bank named before
      {"U1 P1-P10, U1 P5-P20", "U1 P5 is named twice"},  // an overlap, by its first place
      {"U1 P20-P128, U2, U1 P1-P20", "U1 P20 is named twice"},
      {"U1 P5, U2, bad", forms},  // the first problem of the text
  };
  for (const Case& testCase : cases) {
    const instrument::NamedPlaces named = instrument::placesFromText(testCase.text);
    EXPECT_EQ(named.problem, testCase.problem) << testCase.text;
    EXPECT_TRUE(named.places.empty()) << testCase.text;
  }
}

}  // namespace
