#pragma once

// The option parser: -name value, -name=value and switches, each value read by its own
// type, the usage's listing of defaults, and the quoting of texts in its messages.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_stream.h"

namespace flag {

/// The error text of a rejected value, or none.
using Error = std::optional<std::string>;

/// A custom option value: parsed from the command line, shown as text in the listing.
class Value {
 public:
  virtual ~Value() = default;
  /// Takes the option's argument; returns the error text when it is rejected.
  virtual Error Set(std::string_view text) = 0;
  /// The value as text.
  virtual std::string String() const = 0;
};

/// What parsing the command line came to.
struct ParseResult {
  enum class Kind {
    parsed,     // every option was taken
    helpAsked,  // -h or -help: the usage hook has been called
    failed,     // a syntax or value error: the message and the usage have been printed
  };
  Kind kind = Kind::parsed;
  std::string message;                 // the error message, for Kind::failed
  std::vector<std::string> arguments;  // the words after the options
};

/// A set of command-line options of one or two leading dashes.
///
/// Each option is registered once with its name, description and target; the option
/// listing is generated from that registry. Parsing stops at the first word that is not
/// an option (or a lone "-"), and after "--".
class FlagSet {
 public:
  /// `output` receives parse error messages and the option listing.
  explicit FlagSet(platform::OutputStream& output);
  ~FlagSet();

  // The names and descriptions are kept as they are given, not copied: texts that live as
  // long as the set (the program's own literals).

  /// An option without a value word: `-name` turns it on, `-name=false` off.
  void addSwitch(std::string_view name, bool* target, std::string_view description);
  /// An option whose value is a text, listed with the value word "string".
  void addText(std::string_view name, std::string* target, std::string_view description);
  /// An option with a custom value, listed with the value word "value". `emptyText` is
  /// the text of a freshly made value of its type, to tell whether the default is worth
  /// showing.
  void addValue(std::string_view name, Value* target, std::string_view description,
                std::string emptyText);

  /// Called for -h, -help and after every parse error.
  void setUsage(std::function<void()> usage);

  /// Parses the words that follow the program name.
  ParseResult parse(std::span<const std::string> words);

  /// True when the last parse took a value for the option `name` (not a switch), even an
  /// empty one.
  bool isGiven(std::string_view name) const;

  /// Writes the option listing to the output, one entry per option, sorted by name.
  void printDefaults() const;

 private:
  enum class Kind { switchOption, text, custom };
  struct Option;
  Option* find(std::string_view name);
  Option& add(Kind kind, std::string_view name, std::string_view description,
              std::string emptyText);
  ParseResult fail(std::string message) const;
  std::optional<ParseResult> parseOne(std::span<const std::string>& words);

  platform::OutputStream& output_;
  std::function<void()> usage_;
  std::vector<Option> options_;
  std::vector<std::string> given_;  // the options with a value that the parse took
};

}  // namespace flag
