#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace platform {
namespace {

class DescriptorStream final : public OutputStream {
 public:
  explicit DescriptorStream(int descriptor) : descriptor_(descriptor) {}

  void write(std::string_view text) override {
    while (!text.empty()) {
      ssize_t written = ::write(descriptor_, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      // A closed or full stream is not the run's concern: give up on this message.
      if (written <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  int descriptor_;
};

}  // namespace

OutputStream& standardOutput() {
  static DescriptorStream stream(STDOUT_FILENO);
  return stream;
}

OutputStream& standardError() {
  static DescriptorStream stream(STDERR_FILENO);
  return stream;
}

void prepareStandardStreams() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
