#include "instrument/exchange.h"

#include "instrument/outbox.h"

namespace instrument {
namespace {

// The dump requests: F0 01 30 05 bank program F7, and F0 01 30 06 F7 for the edit buffer.
constexpr std::size_t kProgramRequestLength = 7;
constexpr std::size_t kEditBufferRequestLength = 5;

}  // namespace

Millis answerWait(const Place& place, bool cable) {
  if (!cable) return kAnswerWaitMs;
  const bool edit = place.kind == sysex::MessageKind::editBuffer;
  const std::size_t request = edit ? kEditBufferRequestLength : kProgramRequestLength;
  const std::size_t answer = edit ? sysex::kEditBufferLength : sysex::kBlockLength;
  return kAnswerWaitMs + cableTime(request) + cableTime(answer);
}

}  // namespace instrument
