// The page's way into the tool, built for the browser: the command line's own entry and
// listing, run on files in memory. The page's script hands over the bytes of the file that
// the user opened and the words of a run, and shows what comes back; it knows nothing of
// the SysEx format.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/entry.h"
#include "cli/listing.h"
#include "naming/program_name.h"
#include "naming/sample_group.h"
#include "platform/memory_files.h"
#include "sysex/midi_link.h"
#include "sysex/program.h"

namespace {

using emscripten::val;

constexpr std::size_t kSelectableGroups = 65;  // Factory, U1-U32, A1-A32

std::vector<std::uint8_t> bytesFrom(const val& array) {
  std::vector<std::uint8_t> bytes(array["length"].as<std::size_t>());
  val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", array);
  return bytes;
}

// The file the user opened, kept in the file system that every run works on, and the
// output of the last run. A run only adds its output, which is taken out at its end and
// stays until the next run starts: the page copies its bytes once, from a view straight
// into the file it offers.
struct Session {
  std::string inputName;
  platform::MemoryFileSystem files;
  std::vector<std::uint8_t> output;
};

Session& session() {
  static Session opened;
  return opened;
}

// A JSON string. The listing's texts are printable ASCII already; the rest is for safety.
void appendQuoted(std::string& json, const std::string& text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  json += '"';
  for (char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (character == '"' || character == '\\') {
      json += '\\';
      json += character;
    } else if (byte < 0x20) {
      json += "\\u00";
      json += kHexDigits[byte >> 4];
      json += kHexDigits[byte & 0xF];
    } else {
      json += character;
    }
  }
  json += '"';
}

// {"location":"U1 P5","layers":[{"name":"Glass Choir","references":["U8","U2"]},...]}
void appendPreset(std::string& json, const PresetEntry& preset) {
  json += json.size() == 1 ? "{\"location\":" : ",{\"location\":";
  appendQuoted(json, preset.location);
  json += ",\"layers\":[";
  for (std::size_t layer = 0; layer < preset.layers.size(); ++layer) {
    json += layer == 0 ? "{\"name\":" : ",{\"name\":";
    appendQuoted(json, preset.layers[layer].name);
    json += ",\"references\":[";
    appendQuoted(json, preset.layers[layer].references[0]);
    json += ',';
    appendQuoted(json, preset.layers[layer].references[1]);
    json += "]}";
  }
  json += "]}";
}

// The groups that -f and -t can name, in the order a user counts them, with how many
// presets refer to each.
val selectableGroups(const Tally& tally) {
  val groups = val::array();
  const std::array<std::uint8_t, 256> order = codesInGroupOrder();
  for (std::size_t index = 0; index < kSelectableGroups; ++index) {
    val group = val::object();
    group.set("name", referenceText(order[index]));
    group.set("users", static_cast<double>(tally.users[order[index]]));
    groups.call<void>("push", group);
  }
  return groups;
}

/// The groups that -f and -t can name, as {name, users} with no users: for the choices
/// before a file is opened.
val groupChoices() { return selectableGroups(Tally{}); }

/// Runs the tool on the command-line words (the program name first), on the file opened
/// last. Returns {status, out, err, output}: the exit status, the texts of standard output
/// and standard error, and a view of the bytes of the file that the run created (null when
/// it created none). The view holds until the next call into the core: copy the bytes
/// before that.
val runTool(const val& words) {
  Session& opened = session();
  opened.output = {};
  platform::StringStream out;
  platform::StringStream err;
  const int status =
      runEntry(emscripten::vecFromJSArray<std::string>(words), {out, err}, opened.files);

  val result = val::object();
  result.set("status", status);
  result.set("out", out.text());
  result.set("err", err.text());
  result.set("output", val::null());
  std::optional<std::string> created;
  for (const auto& file : opened.files.files()) {
    if (file.first != opened.inputName) created = file.first;
  }
  if (created) {
    opened.output = std::move(*opened.files.take(*created));
    result.set("output",
               val(emscripten::typed_memory_view(opened.output.size(), opened.output.data())));
  }
  return result;
}

/// What openFile() does, for bytes already in the core.
val openBytes(const std::string& inputName, std::vector<std::uint8_t> input) {
  Session& opened = session();
  opened = Session{};
  opened.inputName = inputName;
  opened.files.add(inputName, std::move(input));
  opened.files.createdReserve = opened.files.find(inputName)->size();  // an output is as large
  platform::StringStream out;
  platform::StringStream err;
  ListRequest request;
  request.inputName = inputName;
  request.quiet = true;  // the page shows the records, not the report's lines

  // Records go across as one JSON text: thousands of objects built one property at a time
  // through the binding would take longer than reading the file.
  std::string presets = "[";
  platform::Result<Tally> tally =
      listGroups(request, {out, err}, opened.files,
                 [&](const PresetEntry& preset) { appendPreset(presets, preset); });
  presets += ']';

  val result = val::object();
  result.set("status", listingStatus(tally, {out, err}));
  if (!tally.ok()) {
    result.set("presets", val::array());
    result.set("groups", groupChoices());
    result.set("groupsLine", std::string());
  } else {
    std::string line = groupsLine(tally.value());
    if (!line.empty()) line.pop_back();
    result.set("presets", val::global("JSON").call<val>("parse", presets));
    result.set("groups", selectableGroups(tally.value()));
    result.set("groupsLine", line);
  }
  result.set("messages", err.text() + out.text());
  return result;
}

/// Opens `input`, named `inputName`, for the runs that follow, in place of the file opened
/// before, and lists its presets as `-l` does. Returns {status, presets, groups,
/// groupsLine, messages}: the exit status of `-l`; each preset as {location, layers:
/// [{name, references: [first, second]}, ...]}; the selectable groups as {name, users}; the
/// "Sample groups referenced" line without its line break ("" when there is none); and
/// what `-l` prints on standard error, followed by its error when that goes to standard
/// output. After a failure there are no presets and no groups line.
val openFile(const std::string& inputName, const val& input) {
  return openBytes(inputName, bytesFrom(input));
}

// What the instrument sends while the page records or requests, gathered into messages.
sysex::SysExCollector& collector() {
  static sysex::SysExCollector gathered;
  return gathered;
}

std::string kindName(sysex::MessageKind kind) {
  switch (kind) {
    case sysex::MessageKind::program:
      return "program";
    case sysex::MessageKind::editBuffer:
      return "editBuffer";
    case sysex::MessageKind::other:
      break;
  }
  return "other";
}

// {messages, bytes, dropped, full, answers}: the counts so far, and what each message
// completed since the message numbered `firstNew` is ({kind, bank, program}).
val collectorState(std::size_t firstNew) {
  const sysex::SysExCollector& gathered = collector();
  const std::size_t count = gathered.starts().size();
  val state = val::object();
  state.set("messages", static_cast<double>(count));
  state.set("bytes", static_cast<double>(gathered.messages().size()));
  state.set("dropped", static_cast<double>(gathered.dropped()));
  state.set("full", gathered.full());
  val answers = val::array();
  for (std::size_t index = firstNew; index < count; ++index) {
    sysex::MessageIdentity identity = sysex::identify(gathered.message(index));
    val answer = val::object();
    answer.set("kind", identity.prophet ? kindName(identity.kind) : std::string("other"));
    answer.set("bank", identity.bankId);
    answer.set("program", identity.programId);
    answers.call<void>("push", answer);
  }
  state.set("answers", answers);
  return state;
}

/// Starts gathering anew what the instrument sends. Returns the state as receive() does.
val startReceiving() {
  collector() = sysex::SysExCollector{};
  return collectorState(0);
}

/// Takes the bytes of one MIDI event from the input port. Returns {messages, bytes,
/// dropped, full, answers}: the complete messages and their bytes so far, the broken
/// messages dropped, whether the limit stopped the gathering, and for each message that
/// this event completed {kind: "program", "editBuffer" or "other", bank, program}.
val receive(const val& bytes) {
  const std::size_t before = collector().starts().size();
  collector().take(bytesFrom(bytes));
  return collectorState(before);
}

/// Opens what was gathered as the file "received.syx", as openFile() does, and returns its
/// listing with `received`: a view of the file's bytes, which holds until the next call
/// into the core.
val finishReceiving() {
  const std::span<const std::uint8_t> messages = collector().messages();
  std::vector<std::uint8_t> bytes(messages.begin(), messages.end());
  collector() = sysex::SysExCollector{};
  const std::string name = "received.syx";
  val listing = openBytes(name, std::move(bytes));
  const std::vector<std::uint8_t>& received = *session().files.find(name);
  listing.set("received", val(emscripten::typed_memory_view(received.size(), received.data())));
  return listing;
}

template <std::size_t Length>
val requestRecord(const std::array<std::uint8_t, Length>& bytes, const std::string& kind,
                  std::uint8_t bankId, std::uint8_t programId, const std::string& location) {
  val request = val::object();
  request.set("bytes",
              val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice"));
  request.set("kind", kind);
  request.set("bank", bankId);
  request.set("program", programId);
  request.set("location", location);
  return request;
}

/// The requests that fetch a bank ("U1" to "U4", "F1" to "F4", "A1" to "A4": one for each
/// of its programs, in order) or the edit buffer ("Edit buffer"): {bytes, kind, bank,
/// program, location} each, `kind` being that of the answer awaited. None for any other
/// name.
val requestsFor(const std::string& bankName) {
  val requests = val::array();
  if (bankName == "Edit buffer") {
    requests.call<void>(
        "push", requestRecord(sysex::editBufferDumpRequest(), "editBuffer", 0, 0,
                              sysex::locationText(sysex::MessageKind::editBuffer, SysExHdr{})));
    return requests;
  }
  std::optional<std::uint8_t> bankId = bankIdFromName(bankName);
  if (!bankId) return requests;
  for (unsigned program = 0; program < kProgramsPerBank; ++program) {
    const auto programId = static_cast<std::uint8_t>(program);
    requests.call<void>(
        "push", requestRecord(sysex::programDumpRequest(*bankId, programId), "program", *bankId,
                              programId, prettyBankPrgmName(*bankId, programId)));
  }
  return requests;
}

/// Each message of the last run's output file, in file order, as a copy of its bytes.
val outputMessages() {
  const std::vector<std::uint8_t>& output = session().output;
  sysex::SysExCollector split(output.size());
  split.take(output);
  val messages = val::array();
  for (std::size_t index = 0; index < split.starts().size(); ++index) {
    const std::span<const std::uint8_t> message = split.message(index);
    val view(emscripten::typed_memory_view(message.size(), message.data()));
    messages.call<void>("push", view.call<val>("slice"));
  }
  return messages;
}

}  // namespace

EMSCRIPTEN_BINDINGS(sgrenum) {
  emscripten::function("startReceiving", &startReceiving);
  emscripten::function("receive", &receive);
  emscripten::function("finishReceiving", &finishReceiving);
  emscripten::function("requestsFor", &requestsFor);
  emscripten::function("outputMessages", &outputMessages);
  emscripten::function("runTool", &runTool);
  emscripten::function("openFile", &openFile);
  emscripten::function("groupChoices", &groupChoices);
}
