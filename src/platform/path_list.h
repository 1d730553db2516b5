#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Paths under a folder, kept in one text: a walk of a library's hundred thousand files
/// makes no string for each.
class PathList {
 public:
  /// Adds "folder/name", or just `name` when `folder` is "".
  void add(std::string_view folder, std::string_view name);
  /// Adds `path` as it is.
  void add(std::string_view path) { add("", path); }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t index) const;
  /// Every path, in the order added; valid while this list is neither changed nor gone.
  std::vector<std::string_view> views() const;

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

}  // namespace platform
