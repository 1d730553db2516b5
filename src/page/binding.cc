// The page's way into its core, built for the browser: glue only. Each function is a C
// export that hands its arguments to the page's file session or to its conversation with
// the instrument and returns what they say as JSON text, which the worker (core_worker.js)
// parses; the bytes an answer hands over stay in the core's memory, named in the text by
// their slot (core_slot_data, core_slot_size), good until the next call. An opened file's
// bytes stay in the browser's memory, read from there as the core needs them, and its
// listing stays JSON text: the worker hands it on to the page, which parses it there.
// The calls here are those of web/core_calls.js, each core_NAME.

#include <emscripten.h>

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page/answers.h"
#include "page/conversation.h"
#include "page/json.h"
#include "page/session.h"

// The worker's side of an opened file: it copies `size` bytes from `offset` on into
// `buffer`, and takes each part of the listing's presets, as JSON text.
EM_JS(void, core_read_file, (double offset, std::uint8_t* buffer, std::size_t size),
      { Module["readFile"](offset, buffer, size); });
EM_JS(void, core_presets_part, (const char* json, std::size_t length),
      { Module["presetsPart"](UTF8ToString(json, length)); });

namespace {

using instrument::Millis;

page::Session& session() {
  static page::Session opened;
  return opened;
}

page::Conversation& conversation() {
  static page::Conversation talking(session());
  return talking;
}

// What the last call answered: its text, its slots, and the actions whose bytes they are.
std::string answer;
page::ByteSlots slots;
std::vector<page::PageAction> actions;

const char* answered(std::string json) {
  answer = std::move(json);
  return answer.c_str();
}

// A fresh answer: the slots of the one before are let go.
void beginAnswer() {
  slots.clear();
  actions.clear();
}

Millis millis(double time) { return static_cast<Millis>(time); }

std::string runAnswer(const page::RunResult& run) {
  page::JsonWriter json;
  page::writeRun(json.beginObject().key("run"), run);
  json.key("output");
  if (run.offered) {
    slots.push_back(session().output());
    json.number(static_cast<std::uint64_t>(slots.size() - 1));
  } else {
    json.null();
  }
  return json.endObject().json();
}

// What the conversation did since the last call, after the members `json` holds in the
// object open there.
const char* happened(page::JsonWriter& json) {
  actions = conversation().takeActions();
  page::writeHappened(json, actions, conversation().nextWake(), slots);
  return answered(json.endObject().json());
}

const char* happened() {
  page::JsonWriter json;
  return happened(json.beginObject());
}

page::Job jobNamed(std::string_view name) {
  if (name == "record") return page::Job::record;
  if (name == "send") return page::Job::send;
  if (name == "sendPaced") return page::Job::sendPaced;
  if (name == "restore") return page::Job::restore;
  return page::Job::fetch;
}

// Texts that the worker wrote one after another, each ended by a zero byte; valid while
// `joined` is.
std::vector<std::string_view> textsOf(const char* joined, std::size_t length) {
  std::vector<std::string_view> texts;
  const std::string_view all(joined, length);
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    texts.emplace_back(all.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return texts;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const std::uint8_t* core_slot_data(std::size_t index) {
  return slots[index].data();
}
EMSCRIPTEN_KEEPALIVE std::size_t core_slot_size(std::size_t index) { return slots[index].size(); }

EMSCRIPTEN_KEEPALIVE const char* core_facts() { return answered(page::factsJson()); }

EMSCRIPTEN_KEEPALIVE const char* core_emptyListing() {
  return answered(page::listingJson(page::Session::emptyListing()));
}

EMSCRIPTEN_KEEPALIVE const char* core_sizeProblem(const char* name, double size) {
  page::JsonWriter json;
  return answered(json.text(page::sizeProblem(name, static_cast<std::uint64_t>(size))).json());
}

// The listing as JSON text; each part of its presets goes to the worker as it is listed.
EMSCRIPTEN_KEEPALIVE const char* core_openFile(const char* name, double size) {
  beginAnswer();
  auto readAt = [](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    core_read_file(static_cast<double>(offset), buffer.data(), buffer.size());
  };
  const page::PresetsSink sink = [](std::span<const PresetEntry> presets) {
    const std::string json = page::presetsJson(presets);
    core_presets_part(json.data(), json.size());
  };
  return answered(page::listingJson(
      session().openElsewhere(name, static_cast<std::uint64_t>(size), readAt, sink)));
}

EMSCRIPTEN_KEEPALIVE void core_prepareRun() { session().prepareRun(); }
EMSCRIPTEN_KEEPALIVE void core_warmUp() { page::warmUp(); }

// {run, output}: `output` the slot of the run's output, null when it offers none.
EMSCRIPTEN_KEEPALIVE const char* core_runTool(const char* from, const char* to, bool swap,
                                              const char* map) {
  beginAnswer();
  page::RunChoice choice;
  choice.from = from;
  choice.to = to;
  choice.swap = swap;
  choice.map = map;
  return answered(runAnswer(session().run(choice)));
}

// `role` "now" or "was"; `paths` the chosen folder's files, its own name first.
EMSCRIPTEN_KEEPALIVE const char* core_chooseLibrary(const char* role, const char* paths,
                                                    std::size_t length) {
  const auto chosen =
      std::string_view(role) == "was" ? page::LibraryRole::was : page::LibraryRole::now;
  return answered(page::libraryJson(session().chooseLibrary(chosen, textsOf(paths, length))));
}

EMSCRIPTEN_KEEPALIVE const char* core_followByName() {
  beginAnswer();
  return answered(runAnswer(session().followByName()));
}

EMSCRIPTEN_KEEPALIVE double core_pauseFrom(const char* text) {
  return static_cast<double>(page::Conversation::pauseFrom(text));
}

EMSCRIPTEN_KEEPALIVE const char* core_askToSend(bool all, bool paced, const char* portName) {
  return answered(page::questionJson(conversation().askToSend(all, paced, portName)));
}

EMSCRIPTEN_KEEPALIVE const char* core_askToRestore(const char* portName) {
  return answered(page::questionJson(conversation().askToRestore(portName)));
}

// {started, pause, actions, wakeAt}
EMSCRIPTEN_KEEPALIVE const char* core_startJob(const char* job, const char* bank,
                                               const char* pauseText, bool cable,
                                               const char* portName, const char* inputName,
                                               double localMillis, double now) {
  beginAnswer();
  page::JobRequest request;
  request.job = jobNamed(job);
  request.bank = bank;
  request.pauseText = pauseText;
  request.cable = cable;
  request.portName = portName;
  request.inputName = inputName;
  request.localMillis = millis(localMillis);
  const bool started = conversation().start(request, millis(now));
  page::JsonWriter json;
  json.beginObject().key("started").boolean(started);
  json.key("pause");
  if (const auto pause = page::Conversation::pauseChosen(request.pauseText)) {
    json.number(std::int64_t{*pause});
  } else {
    json.null();
  }
  return happened(json);
}

EMSCRIPTEN_KEEPALIVE const char* core_midiEvent(const std::uint8_t* bytes, std::size_t size,
                                                double now, double at) {
  beginAnswer();
  // Rounded up as the hand-overs are: an answer in the millisecond of its request counts.
  conversation().received(millis(now), millis(std::ceil(at)), {bytes, bytes + size});
  return happened();
}

EMSCRIPTEN_KEEPALIVE const char* core_wake(double now) {
  beginAnswer();
  conversation().wake(millis(now));
  return happened();
}

EMSCRIPTEN_KEEPALIVE const char* core_stopJob(double now) {
  beginAnswer();
  conversation().stop(millis(now));
  return happened();
}

EMSCRIPTEN_KEEPALIVE const char* core_handed(double now, double id, double at) {
  beginAnswer();
  // Rounded up: what waits from it must not wait less.
  conversation().handed(millis(now), static_cast<std::uint64_t>(id), millis(std::ceil(at)));
  return happened();
}

EMSCRIPTEN_KEEPALIVE const char* core_refused(double now, double id, const char* reason) {
  beginAnswer();
  conversation().refused(millis(now), static_cast<std::uint64_t>(id), reason);
  return happened();
}

// `side` "input" or "output".
EMSCRIPTEN_KEEPALIVE const char* core_portLost(double now, const char* side) {
  beginAnswer();
  conversation().portLost(millis(now), std::string_view(side) == "input"
                                           ? instrument::PortSide::input
                                           : instrument::PortSide::output);
  return happened();
}

}  // extern "C"
