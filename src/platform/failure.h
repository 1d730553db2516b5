#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

/// Where the message of a failure goes.
enum class Channel {
  standardOutput,
  standardError,
  log,  // standard error, with a line break added when missing
};

/// A failure that ends the run with status 1. It is handed up to the entry point, which
/// prints the message; nothing is printed or written after it.
struct Failure {
  Channel channel;
  std::string message;
};

/// The fatal form of the log channel: the message goes to the log, the run ends.
inline Failure fatal(std::string message) { return Failure{Channel::log, std::move(message)}; }

/// A value, or the failure that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : content_(std::move(value)) {}            // NOLINT: implicit by design
  Result(Failure failure) : content_(std::move(failure)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(content_); }
  T& value() { return std::get<T>(content_); }
  const T& value() const { return std::get<T>(content_); }
  Failure& failure() { return std::get<Failure>(content_); }
  const Failure& failure() const { return std::get<Failure>(content_); }

 private:
  std::variant<T, Failure> content_;
};

}  // namespace platform
