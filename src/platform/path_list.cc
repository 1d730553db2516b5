/*
 * Appends each path to one shared text and records where it ends.
 */
#include "platform/path_list.h"

namespace platform {

void PathList::add(std::string_view folder, std::string_view name) {
  if (!folder.empty()) {
    text_ += folder;
    text_ += '/';
  }
  text_ += name;
  ends_.push_back(text_.size());
}

std::string_view PathList::operator[](std::size_t index) const {
  // A path starts where the one before it ends: after "a/b" and "c" the ends are 3 and 4.
  const std::size_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(start, ends_[index] - start);
}

std::vector<std::string_view> PathList::views() const {
  std::vector<std::string_view> paths;
  paths.reserve(size());
  for (std::size_t index = 0; index < size(); ++index) paths.push_back((*this)[index]);
  return paths;
}

}  // namespace platform
