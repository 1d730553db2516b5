/*
 * Appends values to one string, with needsComma_ as the only state between calls. A value writes a
 * comma if the flag is set, then sets it; an opening bracket or a key clears it. Nesting is not
 * checked, so callers must pair the brackets and give each object value a key.
 */
#include "page/json.h"

namespace page {

void JsonWriter::beforeValue() {
  if (needsComma_) json_ += ',';
  needsComma_ = true;
}

JsonWriter& JsonWriter::open(char bracket) {
  beforeValue();
  json_ += bracket;
  needsComma_ = false;
  return *this;
}

// Skips beforeValue(), so an empty array is []; the closed container then counts as a value for
// the next comma.
JsonWriter& JsonWriter::close(char bracket) {
  json_ += bracket;
  needsComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::beginObject() { return open('{'); }
JsonWriter& JsonWriter::endObject() { return close('}'); }
JsonWriter& JsonWriter::beginArray() { return open('['); }
JsonWriter& JsonWriter::endArray() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
  text(name);
  json_ += ':';
  needsComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view value) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  beforeValue();
  json_ += '"';
  for (char character : value) {
    // Where char is signed, bytes from 0x80 on are negative and would pass for control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(character);
    if (character == '"' || character == '\\') {
      json_ += '\\';
      json_ += character;
    } else if (byte < 0x20 || byte == 0x7F) {
      json_ += "\\u00";
      json_ += kHexDigits[byte >> 4];
      json_ += kHexDigits[byte & 0xF];
    } else {
      json_ += character;
    }
  }
  json_ += '"';
  return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t value) {
  beforeValue();
  json_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::number(std::int64_t value) {
  beforeValue();
  json_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::number(int value) {
  beforeValue();
  json_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  beforeValue();
  json_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  json_ += "null";
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  beforeValue();
  json_ += json;
  return *this;
}

}  // namespace page
