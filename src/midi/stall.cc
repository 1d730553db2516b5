/*
 * Excuses a late look first, then measures the silence since the last cycle.
 */
#include "midi/stall.h"

namespace midi {

bool serverRuns(const CycleLook& look) {
  if (look.now - look.lastLook > kLongestCycleGap / 2) return true;
  return look.now - look.lastCycle < kLongestCycleGap;
}

}  // namespace midi
