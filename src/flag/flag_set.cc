#include "flag/flag_set.h"

#include <algorithm>
#include <array>
#include <variant>

#include "flag/quote.h"

namespace flag {
namespace {

class SwitchValue final : public Value {
 public:
  explicit SwitchValue(bool* target) : target_(target) {}

  Error Set(std::string_view text) override {
    static constexpr std::array<std::string_view, 6> kOn = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::array<std::string_view, 6> kOff = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
    if (std::find(kOn.begin(), kOn.end(), text) != kOn.end()) {
      *target_ = true;
    } else if (std::find(kOff.begin(), kOff.end(), text) != kOff.end()) {
      *target_ = false;
    } else {
      return "parse error";
    }
    return std::nullopt;
  }

  std::string String() const override { return *target_ ? "true" : "false"; }

 private:
  bool* target_;
};

class TextValue final : public Value {
 public:
  explicit TextValue(std::string* target) : target_(target) {}

  Error Set(std::string_view text) override {
    *target_ = std::string(text);
    return std::nullopt;
  }

  std::string String() const override { return *target_; }

 private:
  std::string* target_;
};

// Splits "name=value"; the equals sign cannot be the first character of the name.
struct NameAndValue {
  std::string_view name;
  std::optional<std::string_view> value;
};

NameAndValue splitAtEquals(std::string_view word) {
  std::size_t equals = word.find('=', 1);
  if (equals == std::string_view::npos) return {word, std::nullopt};
  return {word.substr(0, equals), word.substr(equals + 1)};
}

}  // namespace

struct FlagSet::Option {
  Kind kind = Kind::custom;
  std::string_view name;
  std::string_view description;
  std::string defaultText;  // the value's text when it was registered
  std::string emptyText;    // the text of a fresh value of its type
  // The parser's own value for switches and texts, kept here: a command line declares its
  // options for each run, and a run may be short.
  std::variant<std::monostate, SwitchValue, TextValue> owned;
  Value* custom = nullptr;

  Value& value() {
    if (auto* own = std::get_if<SwitchValue>(&owned)) return *own;
    if (auto* own = std::get_if<TextValue>(&owned)) return *own;
    return *custom;
  }
};

// Room for a command line's options from the start: they are declared anew for each run.
FlagSet::FlagSet(platform::OutputStream& output) : output_(output) { options_.reserve(32); }
FlagSet::~FlagSet() = default;

FlagSet::Option& FlagSet::add(Kind kind, std::string_view name, std::string_view description,
                              std::string emptyText) {
  Option& option = options_.emplace_back();
  option.kind = kind;
  option.name = name;
  option.description = description;
  option.emptyText = std::move(emptyText);
  return option;
}

void FlagSet::addSwitch(std::string_view name, bool* target, std::string_view description) {
  Option& option = add(Kind::switchOption, name, description, "false");
  option.owned = SwitchValue(target);
  option.defaultText = option.value().String();
}

void FlagSet::addText(std::string_view name, std::string* target, std::string_view description) {
  Option& option = add(Kind::text, name, description, "");
  option.owned = TextValue(target);
  option.defaultText = option.value().String();
}

void FlagSet::addValue(std::string_view name, Value* target, std::string_view description,
                       std::string emptyText) {
  Option& option = add(Kind::custom, name, description, std::move(emptyText));
  option.custom = target;
  option.defaultText = option.value().String();
}

void FlagSet::setUsage(std::function<void()> usage) { usage_ = std::move(usage); }

FlagSet::Option* FlagSet::find(std::string_view name) {
  for (Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

ParseResult FlagSet::fail(std::string message) const {
  output_.write(message + "\n");
  if (usage_) usage_();
  return ParseResult{ParseResult::Kind::failed, std::move(message), {}};
}

ParseResult FlagSet::parse(std::span<const std::string> words) {
  while (!words.empty()) {
    if (std::optional<ParseResult> stop = parseOne(words)) return std::move(*stop);
  }
  return ParseResult{};
}

// Takes one option from the front of `words`. Returns a result when parsing ends here:
// at the end of the options (with the remaining words) or at an error.
std::optional<ParseResult> FlagSet::parseOne(std::span<const std::string>& words) {
  const std::string& word = words.front();
  auto endOfOptions = [](std::span<const std::string> rest) {
    return ParseResult{ParseResult::Kind::parsed, "", {rest.begin(), rest.end()}};
  };
  if (word.size() < 2 || word[0] != '-') return endOfOptions(words);
  std::size_t dashes = word[1] == '-' ? 2 : 1;
  if (word == "--") return endOfOptions(words.subspan(1));
  std::string_view body = std::string_view(word).substr(dashes);
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    return fail("bad flag syntax: " + platform::shown(output_, word));
  }
  words = words.subspan(1);

  auto [name, value] = splitAtEquals(body);
  Option* option = find(name);
  if (option == nullptr) {
    if (name == "h" || name == "help") {
      if (usage_) usage_();
      return ParseResult{ParseResult::Kind::helpAsked, "", {}};
    }
    return fail("flag provided but not defined: -" + platform::shown(output_, name));
  }

  if (option->kind == Kind::switchOption) {
    if (Error error = option->value().Set(value.value_or("true"))) {
      return fail("invalid boolean value " + quote(*value) + " for -" + std::string(name) + ": " +
                  *error);
    }
    return std::nullopt;
  }
  if (!value) {
    if (words.empty()) return fail("flag needs an argument: -" + platform::shown(output_, name));
    value = words.front();
    words = words.subspan(1);
  }
  if (Error error = option->value().Set(*value)) {
    return fail("invalid value " + quote(*value) + " for flag -" + std::string(name) + ": " +
                *error);
  }
  given_.emplace_back(name);
  return std::nullopt;
}

bool FlagSet::isGiven(std::string_view name) const {
  return std::find(given_.begin(), given_.end(), name) != given_.end();
}

void FlagSet::printDefaults() const {
  std::vector<const Option*> sorted;
  sorted.reserve(options_.size());
  for (const Option& option : options_) sorted.push_back(&option);
  std::sort(sorted.begin(), sorted.end(),
            [](const Option* a, const Option* b) { return a->name < b->name; });
  // One text, written once: most command lines that go wrong end here.
  std::string listing;
  listing.reserve(128 * options_.size());
  for (const Option* option : sorted) {
    const std::size_t start = listing.size();
    listing.append("  -").append(option->name);
    if (option->kind == Kind::text) listing.append(" string");
    if (option->kind == Kind::custom) listing.append(" value");
    // A one-letter switch fits before the first tab stop; everything else gets its own line.
    listing.append(listing.size() - start <= 4 ? "\t" : "\n    \t");
    // Each line of the description after the first is indented like the first.
    std::string_view description = option->description;
    std::size_t lineEnd = description.find('\n');
    while (lineEnd != std::string_view::npos) {
      listing.append(description.substr(0, lineEnd + 1)).append("    \t");
      description.remove_prefix(lineEnd + 1);
      lineEnd = description.find('\n');
    }
    listing.append(description);
    if (option->defaultText != option->emptyText) {
      listing.append(" (default ");
      listing.append(option->kind == Kind::text ? quote(option->defaultText) : option->defaultText);
      listing.append(")");
    }
    listing.append("\n");
  }
  output_.write(listing);
}

}  // namespace flag
