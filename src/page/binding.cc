// The page's way into its core, built for the browser: glue only. Each function hands its
// arguments to the page's file session or to its conversation with the instrument and
// returns what they say: JSON parsed once, values as JavaScript values, the bytes the core
// holds as views (valid until the next call into the core) or, for what the page keeps,
// as copies. An opened file's bytes stay in the browser's memory, read from there as the
// core needs them, and its listing stays JSON text: the worker hands it on to the page,
// which parses it there. The names registered here are those of web/core_calls.js.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cmath>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "page/answers.h"
#include "page/conversation.h"
#include "page/session.h"

namespace {

using emscripten::val;
using instrument::Millis;

page::Session& session() {
  static page::Session opened;
  return opened;
}

page::Conversation& conversation() {
  static page::Conversation talking(session());
  return talking;
}

val parsed(const std::string& json) { return val::global("JSON").call<val>("parse", json); }

val view(std::span<const std::uint8_t> bytes) {
  return val(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

val copy(std::span<const std::uint8_t> bytes) {
  return val::global("Uint8Array").new_(view(bytes));
}

std::vector<std::uint8_t> bytesFrom(const val& array) {
  std::vector<std::uint8_t> bytes(array["length"].as<std::size_t>());
  view(bytes).call<void>("set", array);
  return bytes;
}

Millis millis(double time) { return static_cast<Millis>(time); }

val facts() { return parsed(page::factsJson()); }
val emptyListing() { return parsed(page::listingJson(page::Session::emptyListing())); }
std::string sizeProblem(const std::string& name, double size) {
  return page::sizeProblem(name, static_cast<std::uint64_t>(size));
}

// The listing as JSON text; `onPresets` takes each part of its presets, as JSON text.
std::string openFile(const std::string& name, const val& bytes, const val& onPresets) {
  auto readAt = [bytes](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const auto start = static_cast<double>(offset);
    view(buffer).call<void>("set", bytes.call<val>("subarray", start, start + buffer.size()));
  };
  const auto size = static_cast<std::uint64_t>(bytes["length"].as<double>());
  const page::PresetsSink sink = [&](std::span<const PresetEntry> presets) {
    onPresets(page::presetsJson(presets));
  };
  return page::listingJson(session().openElsewhere(name, size, readAt, sink));
}

void prepareRun() { session().prepareRun(); }
void warmUp() { page::warmUp(); }

std::string textOf(const val& options, const char* name) {
  return options[name].isString() ? options[name].as<std::string>() : "";
}

// A run's answer, with a view of its output when it made one.
val runAnswer(const page::RunResult& run) {
  val result = parsed(page::runJson(run));
  result.set("output", run.offered ? view(session().output()) : val::null());
  return result;
}

// {from, to, swap} or {map}.
val runTool(const val& options) {
  page::RunChoice choice;
  choice.from = textOf(options, "from");
  choice.to = textOf(options, "to");
  choice.swap = options["swap"].isTrue();
  choice.map = textOf(options, "map");
  return runAnswer(session().run(choice));
}

// `role` "now" or "was"; `paths` the chosen folder's files, its own name first.
val chooseLibrary(const std::string& role, const val& paths) {
  const auto chosen = role == "was" ? page::LibraryRole::was : page::LibraryRole::now;
  return parsed(page::libraryJson(
      session().chooseLibrary(chosen, emscripten::vecFromJSArray<std::string>(paths))));
}

val followByName() { return runAnswer(session().followByName()); }

double pauseFrom(const std::string& text) {
  return static_cast<double>(page::Conversation::pauseFrom(text));
}

val questionValue(const page::Question& question) {
  val result = val::object();
  result.set("problem", question.problem);
  result.set("question", question.question);
  result.set("notes", question.notes);
  return result;
}

val askToSend(bool all, bool paced, const std::string& portName) {
  return questionValue(conversation().askToSend(all, paced, portName));
}

val askToRestore(const std::string& portName) {
  return questionValue(conversation().askToRestore(portName));
}

val actionValue(page::PageAction& action) {
  val value = val::object();
  std::visit(
      [&](auto& each) {
        using Kind = std::decay_t<decltype(each)>;
        if constexpr (std::is_same_v<Kind, instrument::Send>) {
          value.set("type", "send");
          value.set("bytes", copy(each.bytes));
          value.set("at", static_cast<double>(each.at));
          value.set("id", static_cast<double>(each.id));
        } else if constexpr (std::is_same_v<Kind, instrument::Status>) {
          value.set("type", "status");
          value.set("text", each.text);
        } else if constexpr (std::is_same_v<Kind, instrument::Progress>) {
          value.set("type", "progress");
          value.set("done", static_cast<double>(each.done));
          value.set("planned", static_cast<double>(each.planned));
        } else if constexpr (std::is_same_v<Kind, instrument::BackupReady>) {
          value.set("type", "backup");
          value.set("bytes", copy(each.bytes));
          value.set("name", each.name);
          value.set("savedAt", each.savedAt);
        } else if constexpr (std::is_same_v<Kind, page::OriginalsKept>) {
          value.set("type", "originals");
          value.set("bytes", copy(each.bytes));
          value.set("name", each.name);
        } else if constexpr (std::is_same_v<Kind, page::Opened>) {
          value.set("type", "opened");
          value.set("name", std::string(page::kReceivedName));
          value.set("opened", parsed(page::receivedJson(each.received)));
          value.set("bytes", copy(each.bytes));
        } else if constexpr (std::is_same_v<Kind, page::NothingArrived>) {
          value.set("type", "nothingArrived");
          value.set("text", each.text);
        } else {
          value.set("type", "finished");
          value.set("complete", each.outcome == instrument::Outcome::complete);
          value.set("text", each.text);
        }
      },
      action);
  return value;
}

// What the conversation did: {actions, wakeAt}, wakeAt null when it waits for no time.
val happened() {
  val actions = val::array();
  for (page::PageAction& action : conversation().takeActions()) {
    actions.call<void>("push", actionValue(action));
  }
  val result = val::object();
  result.set("actions", actions);
  const std::optional<Millis> wake = conversation().nextWake();
  result.set("wakeAt", wake ? val(static_cast<double>(*wake)) : val::null());
  return result;
}

page::Job jobNamed(const std::string& name) {
  if (name == "record") return page::Job::record;
  if (name == "send") return page::Job::send;
  if (name == "sendPaced") return page::Job::sendPaced;
  if (name == "restore") return page::Job::restore;
  return page::Job::fetch;
}

// {job, bank, pauseText, cable, portName, localMillis}: {started, pause, actions, wakeAt}.
val startJob(const val& options, double now) {
  page::JobRequest request;
  request.job = jobNamed(options["job"].as<std::string>());
  request.bank = textOf(options, "bank");
  request.pauseText = textOf(options, "pauseText");
  request.cable = options["cable"].as<bool>();
  request.portName = options["portName"].as<std::string>();
  request.localMillis = millis(options["localMillis"].as<double>());
  const bool started = conversation().start(request, millis(now));
  val result = happened();
  result.set("started", started);
  result.set("pause", pauseFrom(request.pauseText));
  return result;
}

val midiEvent(const val& bytes, double now, double at) {
  // Rounded up as the hand-overs are: an answer in the millisecond of its request counts.
  conversation().received(millis(now), millis(std::ceil(at)), bytesFrom(bytes));
  return happened();
}

val wake(double now) {
  conversation().wake(millis(now));
  return happened();
}

val stopJob(double now) {
  conversation().stop(millis(now));
  return happened();
}

val handed(double now, double id, double at) {
  // Rounded up: what waits from it must not wait less.
  conversation().handed(millis(now), static_cast<std::uint64_t>(id), millis(std::ceil(at)));
  return happened();
}

val refused(double now, double id, const std::string& reason) {
  conversation().refused(millis(now), static_cast<std::uint64_t>(id), reason);
  return happened();
}

// "input" or "output".
val portLost(double now, const std::string& side) {
  conversation().portLost(
      millis(now), side == "input" ? instrument::PortSide::input : instrument::PortSide::output);
  return happened();
}

}  // namespace

EMSCRIPTEN_BINDINGS(sgrenum) {
  emscripten::function("facts", &facts);
  emscripten::function("emptyListing", &emptyListing);
  emscripten::function("sizeProblem", &sizeProblem);
  emscripten::function("openFile", &openFile);
  emscripten::function("prepareRun", &prepareRun);
  emscripten::function("warmUp", &warmUp);
  emscripten::function("runTool", &runTool);
  emscripten::function("chooseLibrary", &chooseLibrary);
  emscripten::function("followByName", &followByName);
  emscripten::function("pauseFrom", &pauseFrom);
  emscripten::function("askToSend", &askToSend);
  emscripten::function("askToRestore", &askToRestore);
  emscripten::function("startJob", &startJob);
  emscripten::function("midiEvent", &midiEvent);
  emscripten::function("wake", &wake);
  emscripten::function("stopJob", &stopJob);
  emscripten::function("handed", &handed);
  emscripten::function("refused", &refused);
  emscripten::function("portLost", &portLost);
}
