#pragma once

// The run choices that the page's unit tests make, as the page's controls make them.

#include "page/session.h"

namespace page::choices {

/// -f `from` -t `to`.
inline RunChoice renumbering(const char* from, const char* to) {
  RunChoice choice;
  choice.from = from;
  choice.to = to;
  return choice;
}

/// -map `pairs`.
inline RunChoice mapping(const char* pairs) {
  RunChoice choice;
  choice.map = pairs;
  return choice;
}

}  // namespace page::choices
