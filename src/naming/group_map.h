#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flag/flag_set.h"

/// One group moved to another: every reference to `from` becomes `to`.
struct GroupMove {
  std::uint8_t from = 0;
  std::uint8_t to = 0;
};

/// The -map option value: pairs FROM=TO separated by commas, each group written as -f and
/// -t take it. The option may be given several times; its pairs add up in the order given,
/// and no group is moved twice or onto itself.
struct GroupMap final : flag::Value {
  std::vector<GroupMove> moves;

  /// Adds the pairs of `text`, all or none: the first pair that cannot be read gives the
  /// reason and nothing is added.
  flag::Error Set(std::string_view text) override;
  /// "U5=U3,U6=U4"; empty while no pair was given.
  std::string String() const override;
};
