// The page's way into its core, built for the browser: glue only. Each function hands its
// arguments to the page session and returns what it says, parsed once from JSON, with the
// bytes the session holds as views (valid until the next call into the core). An opened
// file's bytes stay in the browser's memory, read from there as the core needs them, and
// its listing stays JSON text: the worker hands it on to the page, which parses it there.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <span>
#include <string>
#include <vector>

#include "page/session.h"

namespace {

using emscripten::val;

page::Session& session() {
  static page::Session opened;
  return opened;
}

val parsed(const std::string& json) { return val::global("JSON").call<val>("parse", json); }

val view(std::span<const std::uint8_t> bytes) {
  return val(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

std::vector<std::uint8_t> bytesFrom(const val& array) {
  std::vector<std::uint8_t> bytes(array["length"].as<std::size_t>());
  view(bytes).call<void>("set", array);
  return bytes;
}

val facts() { return parsed(page::factsJson()); }
val emptyListing() { return parsed(page::Session::emptyListing()); }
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
  return session().openElsewhere(name, size, readAt,
                                 [&](const std::string& presets) { onPresets(presets); });
}

void prepareRun() { session().prepareRun(); }
void warmUp() { page::warmUp(); }

val runTool(const val& options) {
  val result = parsed(session().run(emscripten::vecFromJSArray<std::string>(options)));
  result.set("output", result["changed"].as<bool>() ? view(session().output()) : val::null());
  return result;
}

val sendPlan(bool all) {
  val plan = parsed(session().sendPlan(all));
  plan.set("bytes", view(session().planned()));
  return plan;
}

val restorePlan() {
  val plan = parsed(session().restorePlan());
  plan.set("bytes", view(session().planned()));
  return plan;
}

val keepBackup() { return session().keepBackup() ? view(session().backup()) : val::null(); }
bool verified(double index) { return session().verified(static_cast<std::size_t>(index)); }

void startGathering() { session().startGathering(); }
void awaitAnswer(double index) { session().awaitAnswer(static_cast<std::size_t>(index)); }
val receive(const val& bytes) { return parsed(session().take(bytesFrom(bytes))); }

val finishGathering() {
  val result = parsed(session().finishGathering());
  result.set("received", view(session().received()));
  return result;
}

val requestsFor(const std::string& bankName) { return parsed(session().requestsJson(bankName)); }

}  // namespace

EMSCRIPTEN_BINDINGS(sgrenum) {
  emscripten::function("facts", &facts);
  emscripten::function("emptyListing", &emptyListing);
  emscripten::function("sizeProblem", &sizeProblem);
  emscripten::function("openFile", &openFile);
  emscripten::function("prepareRun", &prepareRun);
  emscripten::function("warmUp", &warmUp);
  emscripten::function("runTool", &runTool);
  emscripten::function("sendPlan", &sendPlan);
  emscripten::function("restorePlan", &restorePlan);
  emscripten::function("keepBackup", &keepBackup);
  emscripten::function("verified", &verified);
  emscripten::function("startGathering", &startGathering);
  emscripten::function("awaitAnswer", &awaitAnswer);
  emscripten::function("receive", &receive);
  emscripten::function("finishGathering", &finishGathering);
  emscripten::function("requestsFor", &requestsFor);
}
