#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace page {

/// Writes one JSON text, value by value: what the page's core hands the page's script in
/// one piece, parsed once there. Objects and arrays are opened and closed in order; the
/// writer puts the commas and colons. A debug build checks the order as it goes: a key
/// only where an object's member begins, each member's value after its key, each close
/// matching its open, one value in all, and the text taken only when whole.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  /// The name of the next value inside an object.
  JsonWriter& key(std::string_view name);
  /// A string, with quotes, backslashes and control characters escaped. Bytes from 0x80
  /// on are kept: the texts are UTF-8, as the names the browser hands over are.
  JsonWriter& text(std::string_view value);
  JsonWriter& number(std::uint64_t value);
  JsonWriter& number(int value);
  JsonWriter& number(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  /// The whole text: every object and array closed.
  const std::string& json() const;

 private:
  void beforeValue();
  void escaped(std::string_view value);
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);

  std::string json_;
  bool needsComma_ = false;
#ifndef NDEBUG
  // The brackets open, innermost last; whether the innermost object's next member has
  // its key; whether the one value of the text has begun.
  std::vector<char> open_;
  bool keyed_ = false;
  bool begun_ = false;
#endif
};

}  // namespace page
