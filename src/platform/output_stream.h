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
  /// True when what is written reaches a terminal, which acts on control characters.
  virtual bool isTerminal() const { return false; }
};

/// A text that the tool did not write itself (a file name, an option word as typed), as
/// `stream` should show it: on a terminal each control character becomes "?" (the bytes
/// 0x00-0x1F and 0x7F, and U+0080-U+009F written in UTF-8, 0xC2 0x80 to 0xC2 0x9F), so
/// that no name can move the cursor, retitle the window or clear the screen; every other
/// byte, and every byte when the stream is not a terminal, stays as it is.
std::string shown(const OutputStream& stream, std::string_view text);

/// One line of a message, with a line break at most at its end, as `stream` should show
/// it: the line as shown() shows it, the line break kept. For messages whose own text has
/// no control characters, so that only what they quote can change.
std::string shownLine(const OutputStream& stream, std::string_view line);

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
