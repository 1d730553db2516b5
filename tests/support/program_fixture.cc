/*
 * Turns a recipe, written as comma-separated key=value text, into SysEx messages whose bytes
 * depend on nothing but their inputs. Parsing changes just the fields the text names in the recipe
 * passed in, so a caller supplies defaults that way. The payload starts as seeded pseudo-random
 * bytes, and the recipe's chosen bytes and names are then written over them. A program block wraps
 * the packed payload in a header and an end byte, and the edit buffer form is cut from that block.
 */
#include "program_fixture.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "sysex/codec.h"

namespace fixture {
namespace {

// A small xorshift generator: the same seed gives the same payload on every platform.
std::uint32_t nextRandom(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Zeroes the whole name field first, or random payload bytes would show after a short name. A
// longer name is cut to the field and then has no zero after it.
void putName(sysex::Payload& payload, std::size_t layerStart, const std::string& name) {
  auto first = payload.begin() + static_cast<std::ptrdiff_t>(layerStart + sysex::kLayerNameOffset);
  std::fill_n(first, sysex::kLayerNameLength, 0);
  std::copy_n(name.begin(), std::min(name.size(), sysex::kLayerNameLength), first);
}

// The whole text must be a number: "12x", "-1", an empty text and a value too large for unsigned
// all give nullopt.
std::optional<unsigned> parseNumber(const std::string& text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "a35" -> 35, "b101" -> 2048 + 101: a number or category byte of a reference.
std::optional<std::size_t> instrumentBytePosition(const std::string& key) {
  if (key.size() < 2 || (key[0] != 'a' && key[0] != 'b')) return std::nullopt;
  std::optional<unsigned> offset = parseNumber(key.substr(1));
  if (!offset) return std::nullopt;
  for (std::size_t reference : {sysex::kFirstReference, sysex::kSecondReference}) {
    // Other offsets are refused, so a mistyped key fails the recipe instead of quietly changing
    // some unrelated byte.
    if (*offset == reference + sysex::kInstrumentNumberAfterGroup ||
        *offset == reference + sysex::kCategoryAfterGroup) {
      return (key[0] == 'a' ? sysex::kLayerAStart : sysex::kLayerBStart) + *offset;
    }
  }
  return std::nullopt;
}

}  // namespace

sysex::Payload makePayload(const ProgramRecipe& recipe) {
  sysex::Payload payload;
  std::uint32_t state = recipe.seed * 2654435761u + 1;
  // Every byte takes one generator step, including those overwritten below, so changing a name or
  // a reference leaves the rest of the payload as it was for that seed.
  for (std::uint8_t& byte : payload) byte = static_cast<std::uint8_t>(nextRandom(state) >> 24);
  payload[sysex::kLayerAStart + sysex::kFirstReference] = recipe.layerAFirst;
  payload[sysex::kLayerAStart + sysex::kSecondReference] = recipe.layerASecond;
  payload[sysex::kLayerBStart + sysex::kFirstReference] = recipe.layerBFirst;
  payload[sysex::kLayerBStart + sysex::kSecondReference] = recipe.layerBSecond;
  // Applied in recipe order, so when a position is given twice the last value stays.
  for (auto [position, value] : recipe.instrumentBytes) payload[position] = value;
  putName(payload, sysex::kLayerAStart, recipe.layerAName);
  putName(payload, sysex::kLayerBStart, recipe.layerBName);
  return payload;
}

std::vector<std::uint8_t> makeBlock(const ProgramRecipe& recipe) {
  std::vector<std::uint8_t> block = {0xF0, 0x01, 0x30, 0x02, recipe.bankId, recipe.programId};
  sysex::Payload payload = makePayload(recipe);
  std::vector<std::uint8_t> packed = pack_sysex(payload);
  block.insert(block.end(), packed.begin(), packed.end());
  block.push_back(0x00);
  block.push_back(0xF7);
  return block;
}

std::vector<std::uint8_t> makeEditBuffer(const ProgramRecipe& recipe) {
  std::vector<std::uint8_t> block = makeBlock(recipe);
  // Drops the bank and program ids at indexes 4 and 5; the type byte at index 3 keeps its place,
  // and the result is two bytes shorter than the block.
  block.erase(block.begin() + 4, block.begin() + 6);
  block[3] = sysex::kEditBufferType;
  return block;
}

std::vector<std::uint8_t> makeOtherMessage(std::uint8_t type, std::size_t length,
                                           std::uint32_t seed) {
  std::vector<std::uint8_t> message = {0xF0, 0x01, 0x30, type};
  std::uint32_t state = seed * 2654435761u + 1;
  // Leaves room for the closing 0xF7: length 325 gives 4 header bytes, 320 random ones and the end
  // byte. A length under 5 still gives 5 bytes.
  while (message.size() + 1 < length) {
    // The shift by 25 keeps 7 bits, so a data byte is at most 0x7F and cannot be taken for the
    // 0xF7 that ends the message.
    message.push_back(static_cast<std::uint8_t>(nextRandom(state) >> 25));
  }
  message.push_back(0xF7);
  return message;
}

std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> all;
  for (const std::vector<std::uint8_t>& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& block, std::size_t times) {
  std::vector<std::uint8_t> all;
  all.reserve(block.size() * times);
  for (std::size_t time = 0; time < times; ++time)
    all.insert(all.end(), block.begin(), block.end());
  return all;
}

std::optional<ProgramRecipe> parseRecipe(const std::string& text, ProgramRecipe recipe) {
  if (text == "-") return recipe;
  std::istringstream fields(text);
  std::string field;
  while (std::getline(fields, field, ',')) {
    // Splits at the first equals sign, so a name may contain one, but not a comma, which ends the
    // field.
    std::size_t equals = field.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string key = field.substr(0, equals);
    std::string value = field.substr(equals + 1);
    if (key == "namea") {
      recipe.layerAName = value;
      continue;
    }
    if (key == "nameb") {
      recipe.layerBName = value;
      continue;
    }
    std::optional<unsigned> number = parseNumber(value);
    if (!number) return std::nullopt;
    auto byte = static_cast<std::uint8_t>(*number);
    if (key == "bank")
      recipe.bankId = byte;
    else if (key == "prgm")
      recipe.programId = byte;
    else if (key == "a34")
      recipe.layerAFirst = byte;
    else if (key == "a99")
      recipe.layerASecond = byte;
    else if (key == "b34")
      recipe.layerBFirst = byte;
    else if (key == "b99")
      recipe.layerBSecond = byte;
    else if (key == "seed")
      recipe.seed = *number;
    else if (std::optional<std::size_t> position = instrumentBytePosition(key))
      recipe.instrumentBytes.emplace_back(*position, byte);
    else
      return std::nullopt;
  }
  return recipe;
}

}  // namespace fixture
