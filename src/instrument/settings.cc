/*
 * Turns a pause written as text into milliseconds and assembles a job's settings. pauseFrom trims
 * the text and tries exactPause first, so what the strict rule takes is kept as it is; the rest
 * goes through strtod, rounding and clamping. settingsFor parses nothing and only fills in the
 * default pause.
 */
#include "instrument/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace instrument {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<Millis> exactPause(std::string_view text) {
  long long value = -1;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check refuses "20ms" and
  // "1.5".
  if (problem != std::errc{} || end != text.data() + text.size() || value < 0 ||
      value > kLongestPauseMs) {
    return std::nullopt;
  }
  return value;
}

Millis pauseFrom(std::string_view text) {
  const std::string number{trimmed(text)};
  if (const std::optional<Millis> exact = exactPause(number)) return *exact;
  if (number.empty()) return kDefaultPauseMs;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // strtod also reads "inf" and "nan", which have no whole number to round to.
  if (end != number.c_str() + number.size() || !std::isfinite(value)) return kDefaultPauseMs;
  // Clamped before the cast, which is undefined for doubles beyond Millis: 12.6 gives 13, -5 gives
  // 0.
  return static_cast<Millis>(std::clamp(std::round(value), 0.0, double{kLongestPauseMs}));
}

Settings settingsFor(const Choices& choices, Millis handOverAhead) {
  Settings settings;
  settings.pause = choices.pause.value_or(kDefaultPauseMs);
  // Tells a chosen 100 from the default 100.
  settings.pauseChosen = choices.pause.has_value();
  settings.cable = choices.cable;
  settings.portName = choices.portName;
  settings.inputName = choices.inputName;
  settings.handOverAhead = handOverAhead;
  settings.localMillis = choices.localMillis;
  return settings;
}

}  // namespace instrument
