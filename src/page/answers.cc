#include "page/answers.h"

#include "instrument/engine.h"
#include "instrument/place.h"
#include "page/json.h"

namespace page {
namespace {

void writePreset(JsonWriter& json, const PresetEntry& preset) {
  json.beginObject().key("location").text(preset.location).key("layers").beginArray();
  for (const LayerEntry& layer : preset.layers) {
    json.beginObject().key("name").text(layer.name).key("references").beginArray();
    json.text(layer.references[0]).text(layer.references[1]).endArray();
    if (preset.named) {
      json.key("instruments").beginArray();
      for (std::size_t index = 0; index < layer.places.size(); ++index) {
        const std::string& name = layer.instruments[index];
        json.text(name.empty() ? library::categoryNumberText(layer.places[index]) : name);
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
  json.endArray().key("presetsBefore").number(std::uint64_t{listing.presetsBefore});
  json.key("groups").beginArray();
  for (const GroupUse& group : listing.groups) {
    json.beginObject().key("name").text(group.name).key("users").number(group.users).endObject();
  }
  json.endArray().key("from").text(listing.from).key("to").text(listing.to);
  json.key("groupsLine").text(listing.groupsLine).key("messages").text(listing.messages);
  json.endObject();
}

}  // namespace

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

std::string listingJson(const Listing& listing) {
  JsonWriter json;
  writeListing(json, listing);
  return json.json();
}

std::string runJson(const RunResult& result) {
  JsonWriter json;
  json.beginObject().key("status").number(result.status).key("out").text(result.out);
  json.key("err").text(result.err).key("changed").boolean(result.changed);
  json.key("offered").boolean(result.offered).key("outputName").text(result.outputName);
  json.endObject();
  return json.json();
}

std::string libraryJson(const LibraryChoice& choice) {
  JsonWriter json;
  json.beginObject().key("problem").text(choice.problem).key("root").text(choice.root);
  json.key("instruments").number(std::uint64_t{choice.instruments});
  json.key("notes").text(choice.notes).key("listing");
  if (choice.listing) {
    writeListing(json, *choice.listing);
  } else {
    json.null();
  }
  json.endObject();
  return json.json();
}

std::string receivedJson(const ReceivedFile& received) {
  JsonWriter json;
  json.beginObject().key("closed").text(received.closed).key("listing");
  writeListing(json, received.listing);
  json.endObject();
  return json.json();
}

}  // namespace page
