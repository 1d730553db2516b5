/*
 * Puts together the text of file errors and keeps a descriptor with exactly one owner. Moving or
 * taking it leaves -1 behind, which the destructor and the assignment skip, so no descriptor is
 * closed twice.
 */
#include "platform/file.h"

#include <cstring>
#include <utility>

namespace platform {

std::string fileErrorText(std::string_view operation, std::string_view name,
                          std::string_view systemMessage) {
  std::string text(operation);
  text.append(" ").append(name).append(": ").append(systemMessage);
  return text;
}

// `error` is an errno value, to be read by the caller before another call can change it.
Failure fileFailure(std::string_view operation, std::string_view name, int error) {
  return fatal(fileErrorText(operation, name, std::strerror(error)));
}

OpenDescriptor::OpenDescriptor(OpenDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), name_(std::move(other.name_)) {}

OpenDescriptor& OpenDescriptor::operator=(OpenDescriptor&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) closeQuietly(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

OpenDescriptor::~OpenDescriptor() {
  if (descriptor_ >= 0) closeQuietly(descriptor_);
}

int OpenDescriptor::take() { return std::exchange(descriptor_, -1); }

}  // namespace platform
