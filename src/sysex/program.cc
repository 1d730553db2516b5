#include "sysex/program.h"

#include <algorithm>
#include <span>

#include "naming/program_name.h"

namespace sysex {
namespace {

// Name bytes come from the file: printing them raw would let an escape sequence in a
// shared file drive the user's terminal. Zeros pad short names, so they show as spaces.
char printable(std::uint8_t byte) {
  if (byte == 0) return ' ';
  if (byte >= 0x20 && byte <= 0x7E) return static_cast<char>(byte);
  return '?';
}

}  // namespace

std::array<std::uint8_t, 2> layerReferences(const Payload& payload, std::size_t layerStart) {
  auto [first, second] = referencePositions(layerStart);
  return {payload[first], payload[second]};
}

// Each of the four codes counts once, at its first reference: no pass over all 256 codes
// for every program.
void countUsers(const Payload& payload, std::array<std::uint64_t, 256>& users) {
  const std::array<std::uint8_t, 2> a = layerReferences(payload, kLayerAStart);
  const std::array<std::uint8_t, 2> b = layerReferences(payload, kLayerBStart);
  const std::array<std::uint8_t, 4> codes = {a[0], a[1], b[0], b[1]};
  for (std::size_t index = 0; index < codes.size(); ++index) {
    if (std::find(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(index),
                  codes[index]) == codes.begin() + static_cast<std::ptrdiff_t>(index)) {
      ++users[codes[index]];
    }
  }
}

bool refersTo(const Payload& payload, std::uint8_t code) {
  return std::any_of(kLayerStarts.begin(), kLayerStarts.end(), [&](std::size_t layerStart) {
    std::array<std::uint8_t, 2> references = layerReferences(payload, layerStart);
    return references[0] == code || references[1] == code;
  });
}

CodeTable identityTable() {
  CodeTable table;
  // The counter is wider than a byte on purpose; an 8-bit one would wrap from 255 to 0 and never
  // end the loop.
  for (std::size_t code = 0; code < table.size(); ++code) {
    table[code] = static_cast<std::uint8_t>(code);
  }
  return table;
}

bool remapLayer(Payload& payload, std::size_t layerStart, const CodeTable& table) {
  bool changed = false;
  for (std::size_t position : referencePositions(layerStart)) {
    std::uint8_t& reference = payload[position];
    // Each position is visited once and its new value is not looked up again. With 8 to 44 and 44
    // to 8, the pair 8, 44 becomes 44, 8.
    if (table[reference] != reference) {
      reference = table[reference];
      changed = true;
    }
  }
  return changed;
}

std::string layerName(const Payload& payload, std::size_t layerStart) {
  std::span<const std::uint8_t> name =
      std::span(payload).subspan(layerStart + kLayerNameOffset, kLayerNameLength);
  // The text keeps the full name length, padding included: "Bass" comes back with 16 spaces after
  // it, which keeps columns aligned.
  std::string text(name.size(), ' ');
  std::transform(name.begin(), name.end(), text.begin(), printable);
  return text;
}

std::string locationText(MessageKind kind, const SysExHdr& header) {
  // Only the edit buffer is singled out; for other kinds the header's bank and program must be
  // meaningful.
  if (kind == MessageKind::editBuffer) return "Edit buffer";
  return prettyBankPrgmName(header.Bank_id, header.Prgm_id);
}

}  // namespace sysex
