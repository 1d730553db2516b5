#include "naming/group_map.h"

#include <algorithm>
#include <optional>

#include "naming/sample_group.h"
#include "platform/output_stream.h"

namespace {

constexpr char kPairShape[] = "each pair is FROM=TO, e.g., U5=U3";

// A group as -f and -t read it: its code, or the reason it was rejected.
struct ParsedGroup {
  std::uint8_t code = 0;
  flag::Error error;
};

ParsedGroup parseGroup(std::string_view text) {
  // Codes that Set accepts are always in range, so the log is never written.
  platform::NullStream unusedLog;
  bank group(unusedLog);
  flag::Error error = group.Set(text);
  return {group.pxlBank, error};
}

std::vector<std::string_view> splitAtCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

bool movesFrom(const std::vector<GroupMove>& moves, std::uint8_t code) {
  return std::any_of(moves.begin(), moves.end(),
                     [code](const GroupMove& move) { return move.from == code; });
}

// Checks one pair against the pairs before it; the move it makes, or the reason it is
// rejected.
flag::Error readPair(std::string_view pair, const std::vector<GroupMove>& earlier,
                     GroupMove& move) {
  std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos || pair.find('=', equals + 1) != std::string_view::npos) {
    return kPairShape;
  }
  for (auto [text, code] : {std::pair{pair.substr(0, equals), &move.from},
                            std::pair{pair.substr(equals + 1), &move.to}}) {
    ParsedGroup group = parseGroup(text);
    if (group.error) return group.error;
    *code = group.code;
  }
  const std::string fromText = referenceText(move.from);
  if (movesFrom(earlier, move.from)) return fromText + " is mapped twice";
  if (move.from == move.to) return fromText + "=" + fromText + " maps a group to itself";
  return std::nullopt;
}

}  // namespace

flag::Error GroupMap::Set(std::string_view text) {
  std::vector<GroupMove> added = moves;
  for (std::string_view pair : splitAtCommas(text)) {
    GroupMove move;
    if (flag::Error error = readPair(pair, added, move)) return error;
    added.push_back(move);
  }
  moves = std::move(added);
  return std::nullopt;
}

std::string GroupMap::String() const {
  std::string text;
  for (const GroupMove& move : moves) {
    if (!text.empty()) text += ',';
    text += referenceText(move.from) + "=" + referenceText(move.to);
  }
  return text;
}
