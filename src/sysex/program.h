#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sysex/block.h"

// What sgrenum knows of a program beyond its block: the two layers, their sample-group
// references and their names, and where the program is kept on the instrument.

namespace sysex {

/// The two layers, by where they start in the payload.
inline constexpr std::array<std::size_t, 2> kLayerStarts = {kLayerAStart, kLayerBStart};

/// The payload positions of a layer's two sample-group references.
inline constexpr std::array<std::size_t, 2> referencePositions(std::size_t layerStart) {
  return {layerStart + kFirstReference, layerStart + kSecondReference};
}

/// A layer's two sample-group codes, first reference first.
std::array<std::uint8_t, 2> layerReferences(const Payload& payload, std::size_t layerStart);

/// Adds one to `users` for each code that the program refers to, once a code however often.
void countUsers(const Payload& payload, std::array<std::uint64_t, 256>& users);

/// True when any of the program's four references is `code`.
bool refersTo(const Payload& payload, std::uint8_t code);

/// What each sample-group code becomes in a run: a code maps to itself unless the run
/// replaces it.
using CodeTable = std::array<std::uint8_t, 256>;

/// The table that replaces nothing.
CodeTable identityTable();

/// Replaces each reference of the layer starting at `layerStart` by what `table` maps it
/// to, looking each reference up once (so a table can swap or rotate groups); true when any
/// reference changed.
bool remapLayer(Payload& payload, std::size_t layerStart, const CodeTable& table);

/// The layer's 20 name bytes as the report shows them: zero bytes as spaces, and every
/// byte outside printable ASCII as "?".
std::string layerName(const Payload& payload, std::size_t layerStart);

/// Where the program is kept: "U1 P5" and the like for a program, "Edit buffer" for the
/// program being edited.
std::string locationText(MessageKind kind, const SysExHdr& header);

}  // namespace sysex
