/*
 * Checks the collector and the message helpers on hand-written bytes. The collector tests feed
 * streams whole or in pieces and compare the bytes kept, the starts and the count of dropped
 * messages; the others compare identities and request bytes directly. The tests share no state, so
 * they can run in any order.
 */
#include "instrument/midi_link.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the result out, since messages() only views the collector's buffer and the collector ends
// with this function.
Bytes collectInPieces(const Bytes& stream, std::size_t piece, std::size_t limit = 1 << 20) {
  instrument::SysExCollector collector(limit);
  for (std::size_t start = 0; start < stream.size(); start += piece) {
    std::size_t end = std::min(stream.size(), start + piece);
    collector.take(std::span(stream).subspan(start, end - start));
  }
  return {collector.messages().begin(), collector.messages().end()};
}

TEST(SysExCollector, KeepsWholeMessagesInAnyPiecesAndDropsTheRest) {
  // clang-format off
  const Bytes stream = {
      0x90, 0x3C, 0x64,              // a note on, ignored
      0xF0, 0x01, 0xF8, 0x30, 0xF7,  // a message with clock inside
      0xFE, 0xB0, 0x07, 0x7F,        // active sensing, a controller: ignored
      0xF0, 0x01, 0x02,              // broken by the next start
      0xF0, 0x7E, 0x01, 0xF7,        // a message
      0xF0, 0x05, 0x90,              // broken by a note on
      0x3C, 0x00, 0xF7,              // its data and a stray end, ignored
      0xF0, 0xF7,                    // the shortest message
  };
  // clang-format on
  const Bytes want = {0xF0, 0x01, 0x30, 0xF7, 0xF0, 0x7E, 0x01, 0xF7, 0xF0, 0xF7};
  // The stream is 27 bytes, so 1024 hands it over in one call, while 1 splits it at each byte and
  // shows that a half-read message carries over between calls.
  for (std::size_t piece : {1, 2, 3, 5, 1024}) {
    EXPECT_EQ(collectInPieces(stream, piece), want) << "pieces of " << piece;
  }
  instrument::SysExCollector collector;
  collector.take(stream);
  EXPECT_EQ(collector.starts(), (std::vector<std::size_t>{0, 4, 8}));
  const auto second = collector.message(1);
  EXPECT_EQ(Bytes(second.begin(), second.end()), (Bytes{0xF0, 0x7E, 0x01, 0xF7}));
  EXPECT_EQ(collector.message(2).size(), 2u);
  // The two broken messages count; the stray 0xF7 and the ignored channel messages do not.
  EXPECT_EQ(collector.dropped(), 2u);
  EXPECT_FALSE(collector.full());
}

TEST(SysExCollector, ShowsOnlyCompleteMessages) {
  instrument::SysExCollector collector;
  collector.take(Bytes{0xF0, 0x01, 0xF7, 0xF0, 0x02});
  EXPECT_EQ(collector.messages().size(), 3u);
  collector.take(Bytes{0xF7});
  EXPECT_EQ(collector.messages().size(), 6u);
}

// The sixth byte, 0x03, still fits; 0x04 would be the seventh, so the buffer is cut back to the
// first 3. The closing F0 F7 would fit in the room left, but nothing is taken once full() is true.
TEST(SysExCollector, StopsKeepingAtTheLimit) {
  instrument::SysExCollector collector(6);
  collector.take(Bytes{0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0x04, 0xF7, 0xF0, 0xF7});
  EXPECT_EQ(Bytes(collector.messages().begin(), collector.messages().end()),
            (Bytes{0xF0, 0x01, 0xF7}));
  EXPECT_TRUE(collector.full());
  EXPECT_EQ(collector.dropped(), 0u);
}

TEST(Identify, TellsProgramsEditBuffersAndOthersApart) {
  auto program = instrument::identify(Bytes{0xF0, 0x01, 0x30, 0x02, 0x09, 0x06, 0x00, 0xF7});
  EXPECT_TRUE(program.prophet);
  EXPECT_EQ(program.kind, instrument::MessageKind::program);
  EXPECT_EQ(program.bankId, 9);
  EXPECT_EQ(program.programId, 6);
  EXPECT_EQ(instrument::identify(Bytes{0xF0, 0x01, 0x30, 0x03, 0xF7}).kind,
            instrument::MessageKind::editBuffer);
  EXPECT_EQ(instrument::identify(Bytes{0xF0, 0x01, 0x30, 0x5C, 0xF7}).kind,
            instrument::MessageKind::other);
  // 0x31 in place of 0x30 is another device; the two-byte message is too short to hold an
  // identity.
  EXPECT_FALSE(instrument::identify(Bytes{0xF0, 0x01, 0x31, 0x02, 0xF7}).prophet);
  EXPECT_FALSE(instrument::identify(Bytes{0xF0, 0xF7}).prophet);
}

TEST(DumpRequests, AreTheInstrumentsRequestMessages) {
  EXPECT_EQ(instrument::programDumpRequest(5, 127),
            (std::array<std::uint8_t, 7>{0xF0, 0x01, 0x30, 0x05, 0x05, 0x7F, 0xF7}));
  EXPECT_EQ(instrument::editBufferDumpRequest(),
            (std::array<std::uint8_t, 5>{0xF0, 0x01, 0x30, 0x06, 0xF7}));
}

}  // namespace
