#pragma once

#include <cstddef>

#include "library/library.h"
#include "sysex/block.h"

namespace library {

/// The place that the sample reference whose group byte is at `position` of the payload
/// refers to.
inline Place placeAt(const sysex::Payload& payload, std::size_t position) {
  return {payload[position], payload[position + sysex::kCategoryAfterGroup],
          payload[position + sysex::kInstrumentNumberAfterGroup]};
}

/// Makes the sample reference whose group byte is at `position` refer to `place`: its
/// three bytes change together.
inline void putPlace(sysex::Payload& payload, std::size_t position, const Place& place) {
  payload[position] = place.group;
  payload[position + sysex::kInstrumentNumberAfterGroup] = place.number;
  payload[position + sysex::kCategoryAfterGroup] = place.category;
}

}  // namespace library
