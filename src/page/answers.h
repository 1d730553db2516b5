#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "page/conversation.h"
#include "page/json.h"
#include "page/session.h"
#include "renumber/listing.h"

// The page's core answers in values; these are the JSON texts of them that the page's
// script parses once, each in the shape the script reads.

namespace page {

/// {banks, pause: {default, min, max}, largestFile}: `banks` the names a fetch can ask
/// for, "Every bank" and the edit buffer last.
std::string factsJson();

/// [{location, layers: [{name, references: [first, second]}, ...]}, ...]; listed with a
/// library, each layer has `instruments` too: each reference's instrument name, or its
/// category and number ("Strings 3") when the library has none there.
std::string presetsJson(std::span<const PresetEntry> presets);

/// {status, presets, presetsBefore, groups: [{name, users}], groupsLine, messages, from, to}
std::string listingJson(const Listing& listing);

/// {status, out, err, changed, offered, outputName}
std::string runJson(const RunResult& result);
/// runJson() as the next value of `json`.
void writeRun(JsonWriter& json, const RunResult& result);

/// {closed, listing}
std::string receivedJson(const ReceivedFile& received);

/// {problem, root, instruments, listing}: `listing` null when the file was not listed again.
std::string libraryJson(const LibraryChoice& choice);

/// The bytes an answer hands over beside its JSON text, each named in the text by its
/// number here. They stay where they are, so they are good until the next call.
using ByteSlots = std::vector<std::span<const std::uint8_t>>;

/// {problem, question, notes}
std::string questionJson(const Question& question);

/// {actions, wakeAt}: what the conversation did, each action {type, ...} in the shape the
/// page's script reads, its bytes (a send's, a backup's, the originals', what came) the
/// number of their slot in `slots`; `wakeAt` null when the conversation waits for no time.
std::string happenedJson(const std::vector<PageAction>& actions,
                         std::optional<instrument::Millis> wakeAt, ByteSlots& slots);
/// The members of happenedJson(), `actions` and `wakeAt`, into the object open in `json`.
void writeHappened(JsonWriter& json, const std::vector<PageAction>& actions,
                   std::optional<instrument::Millis> wakeAt, ByteSlots& slots);

}  // namespace page
