#include "instrument/pace.h"

#include <gtest/gtest.h>

#include "instrument/exchange.h"

namespace {

using instrument::Pace;

TEST(Pace, WaitsARoundTripAndAQuarterOnceOneIsKnown) {
  Pace pace;
  EXPECT_EQ(pace.probeWait(), instrument::kFirstProbeWaitMs);
  EXPECT_EQ(pace.shortestTrip(), 0);
  pace.roundTrip(30);
  pace.roundTrip(8);
  EXPECT_EQ(pace.shortestTrip(), 8);
  EXPECT_EQ(pace.probeWait(), 30 + 7 + 10);
  Pace quick;
  quick.roundTrip(1);
  EXPECT_EQ(quick.probeWait(), instrument::kShortestProbeWaitMs);
}

// Asked first at once; then between the latest time unanswered and the earliest answered,
// while halving the gap saves the programs left more than a wait; at the earliest answered
// once the two are close.
TEST(Pace, AsksBetweenWhatWasAnsweredAndWhatWasNot) {
  Pace pace;
  pace.roundTrip(10);  // waits of 22
  EXPECT_EQ(pace.firstAsk(100), 0);
  pace.unanswered(0);
  EXPECT_EQ(pace.firstAsk(100), 1);
  pace.answered(96);
  EXPECT_EQ(pace.firstAsk(100), 48);
  EXPECT_EQ(pace.firstAsk(0), 96) << "no program left to save time for";
  pace.unanswered(48);
  pace.answered(60);
  EXPECT_EQ(pace.firstAsk(100), 54);
  pace.unanswered(58);
  EXPECT_EQ(pace.firstAsk(100), 60) << "within 2 ms";
}

// An answer earlier than one missed says the miss was a lost answer; a miss at or after
// the earliest answered says the instrument is slower now: learned anew from there.
TEST(Pace, LearnsAnewWhenTheInstrumentChanges) {
  Pace pace;
  pace.roundTrip(10);
  pace.unanswered(100);
  pace.answered(50);
  EXPECT_EQ(pace.firstAsk(100), 50);
  pace.unanswered(50);
  EXPECT_EQ(pace.firstAsk(100), 51);
}

// Asked again at the same wait below a time known to be answered; beyond it, each wait
// twice the one before, up to an answer's wait.
TEST(Pace, AsksAgainSoonerWhereAnAnswerIsKnownToCome) {
  Pace pace;
  pace.roundTrip(10);
  EXPECT_EQ(pace.nextWait(0, 22), 44);
  pace.answered(200);
  EXPECT_EQ(pace.nextWait(100, 22), 22);
  EXPECT_EQ(pace.nextWait(190, 22), 44);
  EXPECT_EQ(pace.nextWait(300, 1500), instrument::kAnswerWaitMs);
}

}  // namespace

namespace {

// No gap between programs until one is dropped, though answered; then four times the gap
// that was too short, and between the two once a program is kept, until they are close.
TEST(Pace, LearnsTheGapBetweenProgramsFromWhatWasDroppedAndKept) {
  Pace pace;
  pace.roundTrip(10);
  pace.kept(5);
  EXPECT_EQ(pace.gap(100), 0) << "no gap before a program was dropped";
  pace.dropped(20);
  EXPECT_EQ(pace.gap(100), instrument::kFirstGapMs);
  pace.dropped(40);
  EXPECT_EQ(pace.gap(100), 160);
  pace.dropped(80);
  pace.kept(160);
  EXPECT_EQ(pace.gap(100), 120);
  EXPECT_EQ(pace.gap(1), 160) << "too few programs left to try a shorter one";
  pace.kept(120);
  pace.dropped(110);
  pace.kept(113);
  EXPECT_EQ(pace.gap(100), 113) << "within 3%";
  // Kept after less than the longest dropped: that drop was of another cause.
  pace.kept(100);
  EXPECT_EQ(pace.gap(100), 100);
  // Dropped after what was kept: the instrument is slower now.
  pace.dropped(2100);
  EXPECT_EQ(pace.gap(100), instrument::kLongestGapMs);
}

}  // namespace
