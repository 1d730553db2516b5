/*
 * Appends JSON to one string, with the single flag needsComma_ standing in for the nesting. Every
 * value passes through beforeValue(), which writes the comma due; key() writes its own and clears
 * the flag, so its value directly follows the colon. The stack of open brackets exists only
 * without NDEBUG; with it, steps out of order give malformed text and no stop.
 */
#include "page/json.h"

#include <cassert>

namespace page {

void JsonWriter::beforeValue() {
#ifndef NDEBUG
  assert((open_.empty() ? !begun_ : open_.back() == '[' || keyed_) &&
         "a value where none may go: a second value, or a member without its key");
  // One value uses up the key, so a second value in an object fails the check until key() is
  // called again.
  begun_ = true;
  keyed_ = false;
#endif
  if (needsComma_) json_ += ',';
  needsComma_ = true;
}

JsonWriter& JsonWriter::open(char bracket) {
  // Runs before the push, so the check sees the enclosing bracket, not the new one.
  beforeValue();
#ifndef NDEBUG
  open_.push_back(bracket);
#endif
  json_ += bracket;
  needsComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
#ifndef NDEBUG
  assert(!open_.empty() && (open_.back() == '{' ? '}' : ']') == bracket && !keyed_ &&
         "a close that matches no open, or a key without its value");
  open_.pop_back();
#endif
  json_ += bracket;
  // The closed object or array is itself a value of its parent, so whatever follows it there needs
  // a comma, even when it was empty.
  needsComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::beginObject() { return open('{'); }
JsonWriter& JsonWriter::endObject() { return close('}'); }
JsonWriter& JsonWriter::beginArray() { return open('['); }
JsonWriter& JsonWriter::endArray() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
#ifndef NDEBUG
  assert(!open_.empty() && open_.back() == '{' && !keyed_ &&
         "a key outside an object, or two keys in a row");
  keyed_ = true;
#endif
  if (needsComma_) json_ += ',';
  escaped(name);
  json_ += ':';
  needsComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view value) {
  beforeValue();
  escaped(value);
  return *this;
}

void JsonWriter::escaped(std::string_view value) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  json_ += '"';
  for (char character : value) {
    // Where char is signed, UTF-8 bytes would compare as negative and be taken for control
    // characters.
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

const std::string& JsonWriter::json() const {
  assert(open_.empty() && begun_ && "the text taken before it is whole");
  return json_;
}

}  // namespace page
