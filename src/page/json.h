#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace page {

/// Writes one JSON text, value by value: what the page's core hands the page's script in
/// one piece, parsed once there. Objects and arrays are opened and closed in order; the
/// writer puts the commas and colons.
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
  /// A value written elsewhere, as it is: a long array built while a file is read.
  JsonWriter& raw(std::string_view json);

  const std::string& json() const { return json_; }

 private:
  void beforeValue();
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);

  std::string json_;
  bool needsComma_ = false;
};

}  // namespace page
