#include "page/session.h"

#include <algorithm>
#include <array>

#include "cli/entry.h"
#include "cli/exit_status.h"
#include "cli/listing.h"
#include "naming/program_name.h"
#include "naming/sample_group.h"
#include "page/json.h"
#include "platform/output_stream.h"
#include "sysex/block_reader.h"
#include "sysex/block_writer.h"
#include "sysex/program.h"

namespace page {
namespace {

constexpr char kProgramName[] = "sgrenum";
constexpr std::size_t kSelectableGroups = 65;  // Factory, U1-U32, A1-A32
constexpr std::size_t kFirstUserGroup = 1;     // U1, in group order
constexpr std::size_t kLastUserGroup = 32;     // U32
constexpr std::array<const char*, 12> kBankNames = {"U1", "U2", "U3", "U4", "F1", "F2",
                                                    "F3", "F4", "A1", "A2", "A3", "A4"};
constexpr char kEditBufferName[] = "Edit buffer";
constexpr std::size_t kMebibyte = std::size_t{1024} * 1024;

// "64 MiB"
std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes / kMebibyte) + " MiB"; }

// A file already in memory, read the way the tool reads a file.
class SpanInput final : public platform::Input {
 public:
  explicit SpanInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  platform::Result<std::uint64_t> size() override { return std::uint64_t{bytes_.size()}; }

  platform::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const std::size_t length = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.begin(), length, buffer.begin());
    bytes_ = bytes_.subspan(length);
    return length;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

void writePreset(JsonWriter& json, const PresetEntry& preset) {
  json.beginObject().key("location").text(preset.location).key("layers").beginArray();
  for (const LayerEntry& layer : preset.layers) {
    json.beginObject().key("name").text(layer.name).key("references").beginArray();
    json.text(layer.references[0]).text(layer.references[1]);
    json.endArray().endObject();
  }
  json.endArray().endObject();
}

// The first group in use; the first user group in use by none (a run from a group of the
// file into the factory group is seldom meant), else any other group in use by none.
struct StartingGroups {
  std::size_t from = 0;
  std::size_t to = kFirstUserGroup;
};

StartingGroups startingGroups(const std::array<std::uint64_t, 256>& users,
                              const std::array<std::uint8_t, 256>& order) {
  StartingGroups chosen;
  auto used = [&](std::size_t index) { return users[order[index]] > 0; };
  for (std::size_t index = 0; index < kSelectableGroups; ++index) {
    if (used(index)) {
      chosen.from = index;
      break;
    }
  }
  auto firstFree = [&](std::size_t first, std::size_t last) -> std::optional<std::size_t> {
    for (std::size_t index = first; index <= last; ++index) {
      if (!used(index) && index != chosen.from) return index;
    }
    return std::nullopt;
  };
  std::optional<std::size_t> to = firstFree(kFirstUserGroup, kLastUserGroup);
  if (!to) to = firstFree(0, kSelectableGroups - 1);
  if (!to) to = chosen.from == 0 ? 1 : 0;
  chosen.to = *to;
  return chosen;
}

void writeGroups(JsonWriter& json, const std::array<std::uint64_t, 256>& users) {
  const std::array<std::uint8_t, 256> order = codesInGroupOrder();
  json.key("groups").beginArray();
  for (std::size_t index = 0; index < kSelectableGroups; ++index) {
    json.beginObject().key("name").text(referenceText(order[index]));
    json.key("users").number(users[order[index]]).endObject();
  }
  json.endArray();
  const StartingGroups chosen = startingGroups(users, order);
  json.key("from").text(referenceText(order[chosen.from]));
  json.key("to").text(referenceText(order[chosen.to]));
}

// `presets` is the JSON array of the listed presets, written as the file was read, after
// the `before` handed over while it was read.
std::string listingJson(int status, const std::string& presets, std::size_t before,
                        const Tally* tally, const std::string& messages) {
  JsonWriter json;
  json.beginObject().key("status").number(status).key("presets").raw(presets);
  json.key("presetsBefore").number(std::uint64_t{before});
  writeGroups(json, tally ? tally->users : std::array<std::uint64_t, 256>{});
  std::string line = tally ? groupsLine(*tally) : "";
  if (!line.empty()) line.pop_back();
  json.key("groupsLine").text(line).key("messages").text(messages).endObject();
  return json.json();
}

bool carriesTopBit(std::span<const std::uint8_t> inside) {
  return std::any_of(inside.begin(), inside.end(),
                     [](std::uint8_t byte) { return byte >= sysex::kFirstStatusByte; });
}

}  // namespace

std::string factsJson() {
  JsonWriter json;
  json.beginObject().key("banks").beginArray();
  for (const char* name : kBankNames) json.text(name);
  json.text(kEditBufferName).endArray();
  json.key("recordingLimitText").text(mebibytes(instrument::SysExCollector::kDefaultLimit));
  json.key("pause").beginObject();
  json.key("default").number(std::uint64_t{kDefaultPauseMs}).key("min").number(0);
  json.key("max").number(std::uint64_t{kLongestPauseMs}).endObject();
  json.key("answerWaitMs").number(std::uint64_t{kAnswerWaitMs});
  json.key("unansweredInARow").number(std::uint64_t{kUnansweredInARow});
  json.key("largestFile").number(kLargestFile).endObject();
  return json.json();
}

std::string outputNameFor(const std::string& inputName) {
  std::string stem = inputName;
  static constexpr std::size_t kSuffixLength = 4;
  if (stem.size() >= kSuffixLength) {
    std::string suffix = stem.substr(stem.size() - kSuffixLength);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    if (suffix == ".syx") stem.resize(stem.size() - kSuffixLength);
  }
  return stem + "-renumbered.syx";
}

// Programs of bank U1, program 1, all of their data zero: every reference the factory
// group. Enough of them that the browser compiles the code that each program goes
// through with its optimising compiler, not only with its first, quick one.
void warmUp() {
  static constexpr std::size_t kPrograms = 256;
  const sysex::Message program;
  const std::size_t length = sysex::writtenLength(program);
  std::vector<std::uint8_t> file(length * kPrograms);
  for (std::size_t index = 0; index < kPrograms; ++index) {
    sysex::layOut(program, std::span(file).subspan(index * length, length));
  }
  Session scratch;
  scratch.open("warm-up.syx", std::move(file), [](const std::string&) {});
  scratch.run({"-f", "Factory", "-t", "U1"});
}

std::string sizeProblem(const std::string& name, std::uint64_t size) {
  if (size <= kLargestFile) return "";
  return name + " is too large for this page: " + std::to_string(size) +
         " bytes, where the page holds files of up to " + mebibytes(kLargestFile) + " (" +
         std::to_string(kLargestFile) +
         " bytes). The command-line tool, sgrenum, renumbers files of any size.";
}

namespace {

Request editBufferRequest() {
  const auto bytes = instrument::editBufferDumpRequest();
  return {{bytes.begin(), bytes.end()},
          sysex::MessageKind::editBuffer,
          0,
          0,
          sysex::locationText(sysex::MessageKind::editBuffer, SysExHdr{})};
}

Request programRequest(std::uint8_t bankId, std::uint8_t programId) {
  const auto bytes = instrument::programDumpRequest(bankId, programId);
  return {{bytes.begin(), bytes.end()},
          sysex::MessageKind::program,
          bankId,
          programId,
          prettyBankPrgmName(bankId, programId)};
}

// The request that reads back the place a preset overwrites.
Request placeOf(const sysex::Message& message) {
  if (message.kind == sysex::MessageKind::editBuffer) return editBufferRequest();
  return programRequest(message.block.header.Bank_id, message.block.header.Prgm_id);
}

// {bytes, location, kind}: what the page sends, and what it shows of the place.
void writeRequest(JsonWriter& json, const Request& request) {
  json.beginObject().key("bytes").beginArray();
  for (std::uint8_t byte : request.bytes) json.number(std::uint64_t{byte});
  json.endArray().key("location").text(request.location);
  json.key("kind").text(request.answer == sysex::MessageKind::editBuffer ? "editBuffer"
                                                                         : "program");
  json.endObject();
}

}  // namespace

std::vector<Request> requestsFor(const std::string& bankName) {
  if (bankName == kEditBufferName) return {editBufferRequest()};
  std::vector<Request> requests;
  std::optional<std::uint8_t> bankId = bankIdFromName(bankName);
  if (!bankId) return requests;
  for (unsigned program = 0; program < kProgramsPerBank; ++program) {
    requests.push_back(programRequest(*bankId, static_cast<std::uint8_t>(program)));
  }
  return requests;
}

bool answers(const Request& request, std::span<const std::uint8_t> message) {
  instrument::MessageIdentity identity = instrument::identify(message);
  if (!identity.prophet || identity.kind != request.answer) return false;
  if (request.answer == sysex::MessageKind::editBuffer) {
    return message.size() == sysex::kEditBufferLength;
  }
  return message.size() == sysex::kBlockLength && identity.bankId == request.bankId &&
         identity.programId == request.programId;
}

std::string Session::emptyListing() { return listingJson(kExitUnchanged, "[]", 0, nullptr, ""); }

// The open file's output memory stays for the next file's runs.
void Session::replaceFile(const std::string& name) {
  inputName_ = name;
  std::vector<std::uint8_t> room = std::move(files_.createdRoom);
  if (output_.capacity() > room.capacity()) room = std::move(output_);
  files_ = platform::MemoryFileSystem{};
  files_.createdRoom = std::move(room);
  output_ = {};
  planSource_ = nullptr;
}

std::string Session::open(const std::string& name, std::vector<std::uint8_t> bytes,
                          const PresetsSink& sink) {
  replaceFile(name);
  inputSize_ = bytes.size();
  files_.add(name, std::move(bytes));
  return list(sink);
}

std::string Session::openElsewhere(const std::string& name, std::uint64_t size,
                                   platform::MemoryFileSystem::ReadAt readAt,
                                   const PresetsSink& sink) {
  replaceFile(name);
  inputSize_ = size;
  files_.addElsewhere(name, size, std::move(readAt));
  return list(sink);
}

void Session::prepareRun() {
  // After a run, its output's memory is the next run's room.
  std::vector<std::uint8_t>& room = files_.createdRoom;
  if (room.capacity() >= inputSize_ || output_.capacity() >= inputSize_) return;
  room.assign(static_cast<std::size_t>(inputSize_), 0);
  room.clear();
}

std::string Session::list(const PresetsSink& sink) {
  // An output is as large as its input.
  files_.createdReserve = static_cast<std::size_t>(inputSize_);
  platform::StringStream out;
  platform::StringStream err;
  ListRequest request;
  request.inputName = inputName_;
  request.quiet = true;  // the page shows the records, not the report's lines

  JsonWriter presets;
  presets.beginArray();
  std::size_t inPart = 0;
  std::size_t handedOver = 0;
  platform::Result<Tally> tally =
      listGroups(request, {out, err}, files_, [&](const PresetEntry& preset) {
        writePreset(presets, preset);
        if (!sink || ++inPart < kPresetsPerPart) return;
        sink(presets.endArray().json());
        presets = JsonWriter{};
        presets.beginArray();
        handedOver += inPart;
        inPart = 0;
      });
  presets.endArray();
  const int status = listingStatus(tally, {out, err});
  if (!tally.ok()) return listingJson(status, "[]", 0, nullptr, err.text() + out.text());
  return listingJson(status, presets.json(), handedOver, &tally.value(), err.text() + out.text());
}

std::string Session::run(const std::vector<std::string>& options) {
  // The last output's memory, written before, is where this run writes its own.
  if (output_.capacity() > files_.createdRoom.capacity()) files_.createdRoom = std::move(output_);
  output_ = {};
  planSource_ = nullptr;
  const std::string outputName = outputNameFor(inputName_);
  std::vector<std::string> words = {kProgramName};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), {"-o", outputName, "--", inputName_});
  platform::StringStream out;
  platform::StringStream err;
  const int status = runEntry(words, {out, err}, files_);
  // Whatever the run created is its output; the open file stays for the next run.
  for (auto& [name, bytes] : files_.files()) {
    if (name != inputName_) {
      output_ = std::move(*files_.take(std::string(name)));
      break;
    }
  }
  JsonWriter json;
  json.beginObject().key("status").number(status).key("out").text(out.text());
  json.key("err").text(err.text());
  json.key("changed").boolean(status == kExitSuccess && !output_.empty());
  json.key("outputName").text(outputName).endObject();
  return json.json();
}

namespace {

// The one message of `bytes`, decoded; none when it is not one whole message.
std::optional<sysex::Message> decodeOne(std::span<const std::uint8_t> bytes) {
  SpanInput input(bytes);
  sysex::BlockReader reader(input);
  sysex::Message message;
  platform::Result<bool> read = reader.readNextMessage(message);
  if (!read.ok() || !read.value() || sysex::writtenLength(message) != bytes.size()) {
    return std::nullopt;
  }
  return message;
}

// The first message MIDI cannot carry, by its place among all `count` of the file.
std::string unsendable(std::size_t index, std::size_t count, const std::string& location) {
  return "Message " + std::to_string(index + 1) + " of " + std::to_string(count) + location +
         " holds a byte of 0x80 or above, which MIDI cannot carry inside a SysEx message: "
         "nothing was sent.";
}

}  // namespace

void Session::usePlaces(std::vector<Request> places) {
  requests_ = std::move(places);
  answerOf_.assign(requests_.size(), std::nullopt);
  awaited_.reset();
}

std::string Session::planJson(const std::vector<std::uint8_t>& source, bool all) {
  planSource_ = &source;
  placeMessages_.clear();
  std::vector<Request> places;
  struct Planned {
    MessageSpan span;
    int place = -1;  // the place it overwrites, or -1 for another message
  };
  std::vector<Planned> planned;
  std::optional<std::size_t> unsendableIndex;
  std::string unsendableLocation;

  // One pass over the messages; beside the output, the input is read in step, so that a
  // preset counts as changed when its decoded data differs from the input's.
  platform::Result<std::unique_ptr<platform::Input>> opened = files_.openForReading(inputName_);
  const bool onlyChanged = !all && opened.ok() && &source == &output_;
  SpanInput noInput({});
  platform::Input& inputBytes = onlyChanged ? *opened.value() : noInput;
  SpanInput sourceInput(source);
  sysex::BlockReader reader(sourceInput);
  sysex::BlockReader inputReader(inputBytes);
  sysex::Message message;
  sysex::Message before;
  std::size_t count = 0;
  std::size_t start = 0;
  for (;; ++count) {
    platform::Result<bool> next = reader.readNextMessage(message);
    if (!next.ok()) start = source.size() + 1;  // not whole messages: said below
    if (!next.ok() || !next.value()) break;
    const MessageSpan span{start, sysex::writtenLength(message)};
    start += span.length;
    if (onlyChanged) {
      platform::Result<bool> old = inputReader.readNextMessage(before);
      const bool changed = old.ok() && old.value() && message.isPreset() &&
                           before.block.payload != message.block.payload;
      if (!changed) continue;
    }
    std::span<const std::uint8_t> bytes(source.data() + span.start, span.length);
    if (!unsendableIndex && carriesTopBit(bytes.subspan(1, bytes.size() - 2))) {
      unsendableIndex = count;
      if (message.isPreset()) {
        unsendableLocation = " (" + sysex::locationText(message.kind, message.block.header) + ")";
      }
    }
    Planned entry{span};
    if (message.isPreset()) {
      entry.place = static_cast<int>(places.size());
      places.push_back(placeOf(message));
      placeMessages_.push_back(span);
    }
    planned.push_back(entry);
  }
  std::string problem;
  // A file whose messages were cut short reads as whole ones padded with zeros.
  if (start != source.size()) {
    problem = "The file is not whole messages of the instrument: nothing was sent.";
  } else if (unsendableIndex) {
    problem = unsendable(*unsendableIndex, count, unsendableLocation);
  }
  if (!problem.empty()) {
    planned.clear();
    places.clear();
    placeMessages_.clear();
  }

  JsonWriter json;
  json.beginObject().key("spans").beginArray();
  for (const Planned& entry : planned) {
    json.beginArray().number(std::uint64_t{entry.span.start});
    json.number(std::uint64_t{entry.span.length}).number(entry.place).endArray();
  }
  json.endArray().key("places").beginArray();
  for (const Request& place : places) writeRequest(json, place);
  json.endArray().key("problem").text(problem).endObject();
  usePlaces(std::move(places));
  return json.json();
}

std::string Session::sendPlan(bool all) { return planJson(output_, all); }

std::string Session::restorePlan() { return planJson(backup_, true); }

std::span<const std::uint8_t> Session::planned() const {
  if (planSource_ == nullptr) return {};
  return *planSource_;
}

bool Session::keepBackup() {
  std::vector<std::uint8_t> bytes;
  for (const std::optional<std::size_t>& answer : answerOf_) {
    if (!answer) return false;
    std::span<const std::uint8_t> message = collector_.message(*answer);
    bytes.insert(bytes.end(), message.begin(), message.end());
  }
  backup_ = std::move(bytes);
  return true;
}

bool Session::verified(std::size_t index) const {
  if (index >= answerOf_.size() || !answerOf_[index] || planSource_ == nullptr) return false;
  const MessageSpan& span = placeMessages_[index];
  std::optional<sysex::Message> sent =
      decodeOne(std::span(planSource_->data() + span.start, span.length));
  std::optional<sysex::Message> answer = decodeOne(collector_.message(*answerOf_[index]));
  return sent && answer && sent->kind == answer->kind &&
         sent->block.payload == answer->block.payload;
}

void Session::startGathering() {
  collector_ = instrument::SysExCollector{};
  counted_ = 0;
  kept_.clear();
  keptBytes_ = 0;
  leftOut_ = 0;
  awaited_.reset();
  answered_ = false;
  std::fill(answerOf_.begin(), answerOf_.end(), std::nullopt);  // they were the old messages
}

void Session::awaitAnswer(std::size_t index) {
  awaited_ = index < requests_.size() ? std::optional(index) : std::nullopt;
  if (awaited_) answerOf_[index].reset();
  answered_ = false;
}

void Session::countNewMessages() {
  for (; counted_ < collector_.starts().size(); ++counted_) {
    std::span<const std::uint8_t> message = collector_.message(counted_);
    instrument::MessageIdentity identity = instrument::identify(message);
    if (!identity.prophet) {
      ++leftOut_;
      continue;
    }
    kept_.push_back(counted_);
    keptBytes_ += message.size();
    if (awaited_ && answers(requests_[*awaited_], message)) {
      answered_ = true;
      answerOf_[*awaited_] = counted_;
    }
  }
}

std::string Session::take(std::span<const std::uint8_t> bytes) {
  collector_.take(bytes);
  countNewMessages();
  JsonWriter json;
  json.beginObject().key("kept").number(std::uint64_t{kept_.size()});
  json.key("bytes").number(std::uint64_t{keptBytes_});
  json.key("leftOut").number(std::uint64_t{leftOut_});
  json.key("dropped").number(std::uint64_t{collector_.dropped()});
  json.key("full").boolean(collector_.full()).key("answered").boolean(answered_).endObject();
  return json.json();
}

std::string Session::finishGathering() {
  countNewMessages();
  JsonWriter json;
  json.beginObject().key("kept").number(std::uint64_t{kept_.size()});
  json.key("name").text(kReceivedName);
  if (kept_.empty()) {
    json.key("closed").text("").key("listing").null().endObject();
    startGathering();
    return json.json();
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(keptBytes_);
  for (std::size_t index : kept_) {
    std::span<const std::uint8_t> message = collector_.message(index);
    bytes.insert(bytes.end(), message.begin(), message.end());
  }
  const std::string closed = inputName_;
  startGathering();  // lets go of what was gathered
  json.key("closed").text(closed).key("listing").raw(open(kReceivedName, std::move(bytes)));
  json.endObject();
  return json.json();
}

std::span<const std::uint8_t> Session::received() const {
  if (inputName_ != kReceivedName) return {};
  const std::vector<std::uint8_t>* bytes = files_.find(inputName_);
  if (bytes == nullptr) return {};
  return *bytes;
}

std::string Session::requestsJson(const std::string& bankName) {
  usePlaces(requestsFor(bankName));
  JsonWriter json;
  json.beginArray();
  for (const Request& request : requests_) writeRequest(json, request);
  json.endArray();
  return json.json();
}

}  // namespace page
