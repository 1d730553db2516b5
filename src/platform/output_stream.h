#pragma once

#include <string>
#include <string_view>

namespace platform {

/// A text destination. Writes are handed on at once and their failures ignored:
/// what the tool prints never changes what it does.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void write(std::string_view text) = 0;
};

/// Collects everything written to it; for tests and in-process runs.
class StringStream final : public OutputStream {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

/// Drops everything written to it.
class NullStream final : public OutputStream {
 public:
  void write(std::string_view) override {}
};

/// The two standard streams a run prints to.
struct Console {
  OutputStream& out;
  OutputStream& err;
};

}  // namespace platform
