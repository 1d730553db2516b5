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

void putName(sysex::Payload& payload, std::size_t layerStart, const std::string& name) {
  auto first = payload.begin() + static_cast<std::ptrdiff_t>(layerStart + sysex::kLayerNameOffset);
  std::fill_n(first, sysex::kLayerNameLength, 0);
  std::copy_n(name.begin(), std::min(name.size(), sysex::kLayerNameLength), first);
}

std::optional<unsigned> parseNumber(const std::string& text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

sysex::Payload makePayload(const ProgramSpec& spec) {
  sysex::Payload payload;
  std::uint32_t state = spec.seed * 2654435761u + 1;
  for (std::uint8_t& byte : payload) byte = static_cast<std::uint8_t>(nextRandom(state) >> 24);
  payload[sysex::kLayerAStart + sysex::kFirstReference] = spec.layerAFirst;
  payload[sysex::kLayerAStart + sysex::kSecondReference] = spec.layerASecond;
  payload[sysex::kLayerBStart + sysex::kFirstReference] = spec.layerBFirst;
  payload[sysex::kLayerBStart + sysex::kSecondReference] = spec.layerBSecond;
  putName(payload, sysex::kLayerAStart, spec.layerAName);
  putName(payload, sysex::kLayerBStart, spec.layerBName);
  return payload;
}

std::vector<std::uint8_t> makeBlock(const ProgramSpec& spec) {
  std::vector<std::uint8_t> block = {0xF0, 0x01, 0x30, 0x02, spec.bankId, spec.programId};
  sysex::Payload payload = makePayload(spec);
  std::vector<std::uint8_t> packed = pack_sysex(payload);
  block.insert(block.end(), packed.begin(), packed.end());
  block.push_back(0x00);
  block.push_back(0xF7);
  return block;
}

std::optional<ProgramSpec> parseSpec(const std::string& text, ProgramSpec spec) {
  if (text == "-") return spec;
  std::istringstream fields(text);
  std::string field;
  while (std::getline(fields, field, ',')) {
    std::size_t equals = field.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string key = field.substr(0, equals);
    std::string value = field.substr(equals + 1);
    if (key == "namea") {
      spec.layerAName = value;
      continue;
    }
    if (key == "nameb") {
      spec.layerBName = value;
      continue;
    }
    std::optional<unsigned> number = parseNumber(value);
    if (!number) return std::nullopt;
    auto byte = static_cast<std::uint8_t>(*number);
    if (key == "bank")
      spec.bankId = byte;
    else if (key == "prgm")
      spec.programId = byte;
    else if (key == "a34")
      spec.layerAFirst = byte;
    else if (key == "a99")
      spec.layerASecond = byte;
    else if (key == "b34")
      spec.layerBFirst = byte;
    else if (key == "b99")
      spec.layerBSecond = byte;
    else if (key == "seed")
      spec.seed = *number;
    else
      return std::nullopt;
  }
  return spec;
}

}  // namespace fixture
