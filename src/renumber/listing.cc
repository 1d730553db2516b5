/*
 * Reads a SysEx input message by message and reports which sample groups its presets refer to.
 * listGroups() opens the input and prints the heading, listPresets() then counts, filters, prints
 * and hands on each preset, and the totals come last. A Tally carries the counts from the loop to
 * the closing lines. Reports go to standard output unless the request is quiet, while the note
 * that nothing was listed goes to standard error even then.
 */
#include "renumber/listing.h"

#include <array>

#include "library/references.h"
#include "naming/sample_group.h"
#include "renumber/renumber.h"
#include "sysex/block_reader.h"
#include "sysex/program.h"

namespace {

using platform::Result;

// Fills the places with or without a library, but the instrument names only with one. A name that
// the library lacks stays empty, which countUnnamed() and instrumentText() take as "not in the
// library".
LayerEntry layerEntry(const sysex::Payload& payload, std::size_t layerStart,
                      const library::Library* library) {
  std::array<std::uint8_t, 2> references = sysex::layerReferences(payload, layerStart);
  LayerEntry layer{sysex::layerName(payload, layerStart),
                   {referenceText(references[0]), referenceText(references[1])},
                   {},
                   {}};
  std::array<std::size_t, 2> positions = sysex::referencePositions(layerStart);
  for (std::size_t index = 0; index < positions.size(); ++index) {
    layer.places[index] = library::placeAt(payload, positions[index]);
    if (!library) continue;
    if (const std::string* name = library->nameAt(layer.places[index])) {
      layer.instruments[index] = *name;
    }
  }
  return layer;
}

// "Glass Choir         (U8, code 70)": the layer's name, then its two references.
std::string layerText(const LayerEntry& layer) {
  return layer.name + " (" + layer.references[0] + ", " + layer.references[1] + ")";
}

std::string presetLine(const PresetEntry& preset) {
  return "    " + preset.location + ": LayerA: " + layerText(preset.layers[0]) +
         "  LayerB: " + layerText(preset.layers[1]) + "\n";
}

// Under the preset's line, a line for each of its four references:
// "        LayerA 1: U8 Strings 3: Cello".
std::string instrumentLines(const PresetEntry& preset) {
  std::string lines;
  for (std::size_t layer = 0; layer < preset.layers.size(); ++layer) {
    for (std::size_t index = 0; index < 2; ++index) {
      lines += std::string("        Layer") + (layer == 0 ? "A " : "B ") +
               std::to_string(index + 1) + ": " +
               instrumentText(preset.layers[layer].places[index],
                              preset.layers[layer].instruments[index]) +
               "\n";
    }
  }
  return lines;
}

// Adds four references for a preset, two for each layer. Call it only for an entry built with a
// library: without one each name is empty and all four would count as unnamed.
void countUnnamed(const PresetEntry& preset, Tally& tally) {
  for (const LayerEntry& layer : preset.layers) {
    for (const std::string& instrument : layer.instruments) {
      ++tally.references;
      if (instrument.empty()) ++tally.unnamed;
    }
  }
}

Result<Tally> listPresets(platform::Input& input, const ListRequest& request,
                          platform::Console console, const PresetVisitor& visit) {
  Tally tally;
  sysex::BlockReader reader(input);
  sysex::Message message;
  for (;;) {
    // A listing reads only the references and the names.
    Result<bool> next = reader.readNextMessage(message, sysex::Decoding::namesAndReferences);
    // Lines printed before the fault stay on the output, but the tally is dropped, so listGroups()
    // prints no totals.
    if (!next.ok()) return next.failure();
    if (!next.value()) return tally;
    if (!message.isPreset()) continue;
    ++tally.found;
    // Counted before the filter, so the groups line covers the whole input: with 10 presets of
    // which 3 match, the totals say 3 out of 10 and the groups are those of all 10.
    sysex::countUsers(message.block.payload, tally.users);
    if (request.filterCode && !sysex::refersTo(message.block.payload, *request.filterCode)) {
      continue;
    }
    ++tally.listed;
    const bool printed = !request.quiet && !request.summary;
    // The entry's texts are built only when something uses them. A library is reason enough even
    // if no line is printed, because the unnamed references must still be counted.
    if (!printed && !visit && !request.library) continue;
    PresetEntry preset = presetEntry(message, request.library);
    if (request.library) countUnnamed(preset, tally);
    if (printed) console.out.write(presetLine(preset));
    if (printed && request.library) console.out.write(instrumentLines(preset));
    if (visit) visit(preset);
  }
}

// Names pass through shown() with the stream they are written to, as it replaces control
// characters only on a terminal.
void printHeading(const ListRequest& request, platform::Console console) {
  if (request.filterCode) {
    console.out.write("Presets referring to sample group " + request.filterText +
                      " in: " + platform::shown(console.out, request.inputName) + "\n");
  } else {
    console.out.write(
        "Sample groups referenced in: " + platform::shown(console.out, request.inputName) + "\n");
  }
  if (request.library) {
    console.out.write("Instruments named by library: " +
                      platform::shown(console.out, request.library->root) + "\n");
  }
}

void printTotals(const ListRequest& request, const Tally& tally, platform::Console console) {
  console.out.write("Listed " + std::to_string(tally.listed) + " presets out of " +
                    std::to_string(tally.found) + " found in .syx file.\n");
  console.out.write(groupsLine(tally));
  if (request.library) {
    console.out.write(
        "References to instruments not in the library: " + std::to_string(tally.unnamed) + " of " +
        std::to_string(tally.references) + ".\n");
  }
}

// Without a filter each preset found is also listed, so a listed count of 0 means that the input
// has none. With a filter there may be presets, none of which refers to the code.
void printNothingListed(const ListRequest& request, platform::Console console) {
  if (request.filterCode) {
    console.err.write("NOTE: Sample group " + request.filterText + " not referenced in " +
                      platform::shown(console.err, request.inputName) + ".\n");
  } else {
    console.err.write("NOTE: No presets found in " +
                      platform::shown(console.err, request.inputName) + ".\n");
  }
}

}  // namespace

PresetEntry presetEntry(const sysex::Message& message, const library::Library* library) {
  const sysex::Payload& payload = message.block.payload;
  // The last value, `named`, lets a visitor tell an instrument that is not in the library from one
  // that was never looked up.
  return {sysex::locationText(message.kind, message.block.header),
          {layerEntry(payload, sysex::kLayerAStart, library),
           layerEntry(payload, sysex::kLayerBStart, library)},
          library != nullptr};
}

std::string instrumentText(const library::Place& place, const std::string& instrument) {
  if (instrument.empty()) return library::placeText(place) + kNotInTheLibrary;
  return library::placeText(place) + ": " + instrument;
}

// A preset that refers to several codes counts under each of them, so the numbers can add up to
// more than the presets found.
std::string groupsLine(const Tally& tally) {
  if (tally.found == 0) return "";
  std::string groups;
  for (std::uint8_t code : codesInGroupOrder()) {
    if (tally.users[code] == 0) continue;
    // Codes without users are skipped, so the comma depends on the text so far and not on the
    // position in the loop.
    if (!groups.empty()) groups += ", ";
    groups += referenceText(code) + " in " + std::to_string(tally.users[code]) + " presets";
  }
  return "Sample groups referenced: " + groups + ".\n";
}

Result<Tally> listGroups(const ListRequest& request, platform::Console console,
                         platform::FileSystem& files, const PresetVisitor& visit) {
  Result<std::unique_ptr<platform::Input>> input = openInput(request.inputName, console, files);
  // Returning before the heading means that an input that can't be opened leaves nothing on
  // standard output.
  if (!input.ok()) return input.failure();
  if (!request.quiet) printHeading(request, console);
  Result<Tally> tally = listPresets(*input.value(), request, console, visit);
  if (!tally.ok()) return tally.failure();
  if (!request.quiet) printTotals(request, tally.value(), console);
  if (tally.value().listed == 0) printNothingListed(request, console);
  return tally;
}
