#include "platform/console.h"

#include <cstdint>
#include <span>

#include "platform/system_files.h"

namespace platform {
namespace {

class DescriptorStream final : public OutputStream {
 public:
  explicit DescriptorStream(int descriptor)
      : descriptor_(descriptor), terminal_(platform::isTerminal(descriptor)) {}

  void write(std::string_view text) override {
    std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size());
    while (!rest.empty()) {
      long written = writeOnce(descriptor_, rest);
      // A closed or full stream is not the run's concern: give up on this message.
      if (written <= 0) return;
      rest = rest.subspan(static_cast<std::size_t>(written));
    }
  }

  bool isTerminal() const override { return terminal_; }

 private:
  int descriptor_;
  bool terminal_;
};

}  // namespace

// Descriptors 1 and 2 are standard output and standard error on every system.
OutputStream& standardOutput() {
  static DescriptorStream stream(1);
  return stream;
}

OutputStream& standardError() {
  static DescriptorStream stream(2);
  return stream;
}

}  // namespace platform
