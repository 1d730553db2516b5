#include "platform/file.h"

namespace platform {

std::string fileErrorText(std::string_view operation, std::string_view name,
                          std::string_view systemMessage) {
  std::string text(operation);
  text.append(" ").append(name).append(": ").append(systemMessage);
  return text;
}

}  // namespace platform
