#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/console.h"

namespace platform {
namespace {

class DescriptorStream final : public OutputStream {
 public:
  explicit DescriptorStream(int descriptor) : descriptor_(descriptor) {}

  void write(std::string_view text) override {
    while (!text.empty()) {
      int written = ::_write(descriptor_, text.data(), static_cast<unsigned>(text.size()));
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
  static DescriptorStream stream(1);
  return stream;
}

OutputStream& standardError() {
  static DescriptorStream stream(2);
  return stream;
}

// Text mode would turn every "\n" into "\r\n"; the tool's output is the same bytes on
// every system.
void prepareStandardStreams() {
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

}  // namespace platform
