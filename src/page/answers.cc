/*
 * Turns the page's results into JSON text through a JsonWriter, whose chained calls must open,
 * fill and close objects and arrays in matching order. The write functions add to a writer they
 * are given, so a listing can stand alone or sit inside a received file or a library choice; the
 * functions ending in Json start from a fresh writer and return its text. Raw bytes stay out of
 * the text: actions append them to the caller's ByteSlots and name them by index, so a text and
 * its slots belong together.
 */
#include "page/answers.h"

#include <type_traits>
#include <variant>

#include "instrument/engine.h"
#include "instrument/place.h"
#include "page/json.h"

namespace page {
namespace {

// When the preset is not named, the "instruments" key is left out rather than written as an empty
// array, so a reader has to test for it.
void writePreset(JsonWriter& json, const PresetEntry& preset) {
  json.beginObject().key("location").text(preset.location).key("layers").beginArray();
  for (const LayerEntry& layer : preset.layers) {
    json.beginObject().key("name").text(layer.name).key("references").beginArray();
    json.text(layer.references[0]).text(layer.references[1]).endArray();
    if (preset.named) {
      json.key("instruments").beginArray();
      for (std::size_t index = 0; index < layer.places.size(); ++index) {
        // Names and places are parallel: `instruments` needs an entry for each place, an empty one
        // where no name was found.
        const std::string& name = layer.instruments[index];
        // Where the library holds none, the category and the number, as the command line says.
        json.text(name.empty() ? library::categoryNumberText(layer.places[index]) + kNotInTheLibrary
                               : name);
      }
      json.endArray();
    }
    json.endObject();
  }
  json.endArray().endObject();
}

void writeListing(JsonWriter& json, const Listing& listing) {
  json.beginObject().key("status").number(listing.status).key("presets").beginArray();
  for (const PresetEntry& preset : listing.presets) writePreset(json, preset);
  // The braces pick the unsigned 64-bit type for number() and refuse to compile if the count ever
  // becomes a signed variable.
  json.endArray().key("presetsBefore").number(std::uint64_t{listing.presetsBefore});
  json.key("groups").beginArray();
  for (const GroupUse& group : listing.groups) {
    json.beginObject().key("name").text(group.name).key("users").number(group.users).endObject();
  }
  json.endArray().key("from").text(listing.from).key("to").text(listing.to);
  json.key("groupsLine").text(listing.groupsLine).key("messages").text(listing.messages);
  json.endObject();
}

void writeReceived(JsonWriter& json, const ReceivedFile& received) {
  json.beginObject().key("closed").text(received.closed).key("listing");
  writeListing(json, received.listing);
  json.endObject();
}

// The text of `value` alone, as `write` puts it.
template <typename Value>
std::string textOf(void (*write)(JsonWriter&, const Value&), const Value& value) {
  JsonWriter json;
  write(json, value);
  return json.json();
}

}  // namespace

// The limits come from the same constants the instrument code uses, so the page needs no copies of
// its own that could drift. The smallest pause is a plain 0.
std::string factsJson() {
  JsonWriter json;
  json.beginObject().key("banks").beginArray();
  for (const std::string& name : instrument::fetchableNames()) json.text(name);
  json.endArray().key("pause").beginObject();
  json.key("default").number(std::uint64_t{instrument::kDefaultPauseMs}).key("min").number(0);
  json.key("max").number(std::uint64_t{instrument::kLongestPauseMs}).endObject();
  json.key("largestFile").number(kLargestFile).endObject();
  return json.json();
}

std::string presetsJson(std::span<const PresetEntry> presets) {
  JsonWriter json;
  json.beginArray();
  for (const PresetEntry& preset : presets) writePreset(json, preset);
  json.endArray();
  return json.json();
}

std::string listingJson(const Listing& listing) { return textOf(writeListing, listing); }

// Takes a writer, unlike runJson(), so that a run's result can also be put as a value inside a
// larger answer.
void writeRun(JsonWriter& json, const RunResult& result) {
  json.beginObject().key("status").number(result.status).key("out").text(result.out);
  json.key("err").text(result.err).key("changed").boolean(result.changed);
  json.key("offered").boolean(result.offered).key("outputName").text(result.outputName);
  json.endObject();
}

std::string runJson(const RunResult& result) { return textOf(writeRun, result); }

std::string libraryJson(const LibraryChoice& choice) {
  JsonWriter json;
  json.beginObject().key("problem").text(choice.problem).key("root").text(choice.root);
  json.key("instruments").number(std::uint64_t{choice.instruments});
  json.key("notes").text(choice.notes).key("listing");
  // The "listing" key is already written, so a value must follow in either case: null tells a
  // choice without a listing from one whose listing is empty.
  if (choice.listing) {
    writeListing(json, *choice.listing);
  } else {
    json.null();
  }
  json.endObject();
  return json.json();
}

std::string receivedJson(const ReceivedFile& received) { return textOf(writeReceived, received); }

std::string questionJson(const Question& question) {
  JsonWriter json;
  json.beginObject().key("problem").text(question.problem);
  json.key("question").text(question.question).key("notes").text(question.notes);
  return json.endObject().json();
}

namespace {

// Appends `bytes` to `slots` and writes their index under "bytes": with two entries already there,
// the new one is the third and the text says 2. The writer must be inside an open object. Indexes
// hold only while nobody removes or reorders entries.
JsonWriter& slot(JsonWriter& json, std::span<const std::uint8_t> bytes, ByteSlots& slots) {
  slots.push_back(bytes);
  return json.key("bytes").number(static_cast<std::uint64_t>(slots.size() - 1));
}

// Writes one action as an object whose "type" comes first and tells the reader which other keys to
// expect.
void writeAction(JsonWriter& json, const PageAction& action, ByteSlots& slots) {
  json.beginObject();
  std::visit(
      [&](const auto& each) {
        using Kind = std::decay_t<decltype(each)>;
        // The test has to be `if constexpr`: the lambda is compiled once per kind of action, and a
        // plain `if` would need every kind to have the fields of all branches.
        if constexpr (std::is_same_v<Kind, instrument::Send>) {
          slot(json.key("type").text("send"), each.bytes, slots);
          json.key("at").number(std::int64_t{each.at});
          json.key("id").number(std::uint64_t{each.id});
        } else if constexpr (std::is_same_v<Kind, instrument::Status>) {
          json.key("type").text("status").key("text").text(each.text);
        } else if constexpr (std::is_same_v<Kind, instrument::Progress>) {
          json.key("type").text("progress");
          json.key("done").number(static_cast<std::uint64_t>(each.done));
          json.key("planned").number(static_cast<std::uint64_t>(each.planned));
        } else if constexpr (std::is_same_v<Kind, instrument::BackupReady>) {
          slot(json.key("type").text("backup"), each.bytes, slots);
          json.key("name").text(each.name).key("savedAt").text(each.savedAt);
        } else if constexpr (std::is_same_v<Kind, OriginalsKept>) {
          slot(json.key("type").text("originals"), each.bytes, slots);
          json.key("name").text(each.name);
        } else if constexpr (std::is_same_v<Kind, Opened>) {
          json.key("type").text("opened").key("name").text(kReceivedName);
          writeReceived(json.key("opened"), each.received);
          // This slot is added after the nested listing is closed, so "bytes" belongs to the
          // action and not to the object under "opened".
          slot(json, each.bytes, slots);
        } else if constexpr (std::is_same_v<Kind, NothingArrived>) {
          json.key("type").text("nothingArrived").key("text").text(each.text);
        } else if constexpr (std::is_same_v<Kind, MissingPlaces>) {
          json.key("type").text("missing").key("places").text(each.places);
        } else {
          // Takes whatever kind is left. A kind newly added to PageAction needs a branch above:
          // without one it fails to compile here, or goes out as "finished" if it happens to have
          // an outcome and a text.
          json.key("type").text("finished");
          // Every outcome other than complete becomes false; only the text tells them apart.
          json.key("complete").boolean(each.outcome == instrument::Outcome::complete);
          json.key("text").text(each.text);
        }
      },
      action);
  json.endObject();
}

}  // namespace

// Adds two members, "actions" and "wakeAt", to an object the caller has already opened and must
// close, so the caller can put keys of its own beside them. Actions keep their order, and slots
// already filled keep their indexes, since new bytes go behind them.
void writeHappened(JsonWriter& json, const std::vector<PageAction>& actions,
                   std::optional<instrument::Millis> wakeAt, ByteSlots& slots) {
  json.key("actions").beginArray();
  for (const PageAction& action : actions) writeAction(json, action, slots);
  json.endArray().key("wakeAt");
  // No wake time is written as null, which keeps it distinct from a wake time of 0.
  if (wakeAt) {
    json.number(std::int64_t{*wakeAt});
  } else {
    json.null();
  }
}

std::string happenedJson(const std::vector<PageAction>& actions,
                         std::optional<instrument::Millis> wakeAt, ByteSlots& slots) {
  JsonWriter json;
  writeHappened(json.beginObject(), actions, wakeAt, slots);
  return json.endObject().json();
}

}  // namespace page
