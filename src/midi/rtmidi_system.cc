#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <sstream>

#include "midi/system.h"

#if defined(SGRENUM_QUIET_JACK)
#include <jack/jack.h>
#endif
#if defined(SGRENUM_QUIET_ALSA)
#include <alsa/asoundlib.h>
#endif

// The system's MIDI through RtMidi. RtMidi, ALSA's library and JACK's library print their
// warnings on the process's standard error, which belongs to the tool's own messages:
// they are kept quiet, and what the tool needs to know comes back as errors.

namespace midi {
namespace {

constexpr const char* kClientName = "sgrenum";

#if defined(SGRENUM_QUIET_JACK)
void quietJack(const char* /*message*/) {}
#endif
#if defined(SGRENUM_QUIET_ALSA)
void quietAlsa(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
               const char* /*format*/, ...) {}
#endif

void quietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(SGRENUM_QUIET_JACK)
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);
#endif
#if defined(SGRENUM_QUIET_ALSA)
    snd_lib_error_set_handler(quietAlsa);
#endif
  });
}

// RtMidi writes a warning to std::cerr when no error callback is set yet, as while it
// starts a client: for that long, std::cerr goes nowhere but here.
class CerrSilenced {
 public:
  CerrSilenced() : old_(std::cerr.rdbuf(sink_.rdbuf())) {}
  ~CerrSilenced() { std::cerr.rdbuf(old_); }
  /// What RtMidi said meanwhile, its blank lines left out.
  std::string said() const {
    std::string text = sink_.str();
    const std::size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of('\n') - first + 1);
  }
  CerrSilenced(const CerrSilenced&) = delete;
  CerrSilenced& operator=(const CerrSilenced&) = delete;

 private:
  std::stringstream sink_;
  std::streambuf* old_;
};

std::optional<RtMidi::Api> apiNamed(const std::string& name) {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  for (RtMidi::Api api : apis) {
    if (RtMidi::getApiName(api) == name) return api;
  }
  return std::nullopt;
}

// The last error RtMidi reported for one client, kept by its callback.
struct Errors {
  std::mutex mutex;
  std::string last;
  static void keep(RtMidiError::Type /*type*/, const std::string& text, void* errors) {
    auto* self = static_cast<Errors*>(errors);
    const std::lock_guard lock(self->mutex);
    self->last = text;
  }
  std::string take() {
    const std::lock_guard lock(mutex);
    return std::exchange(last, {});
  }
};

template <typename Client>
std::unique_ptr<Client> clientOf(RtMidi::Api api, Errors& errors, std::string& failure) {
  quietLibraries();
  const CerrSilenced silenced;
  try {
    auto client = std::make_unique<Client>(api, kClientName);
    // A client whose back end did not start (JACK with no server) warns and stays
    // unusable; an output client made after it would not be freed whole by RtMidi.
    failure = silenced.said();
    if (!failure.empty()) return nullptr;
    client->setErrorCallback(&Errors::keep, &errors);
    return client;
  } catch (const RtMidiError& error) {
    failure = error.getMessage();
    return nullptr;
  }
}

std::vector<std::string> namesOf(RtMidi& client) {
  std::vector<std::string> names;
  const CerrSilenced silenced;
  const unsigned count = client.getPortCount();
  for (unsigned index = 0; index < count; ++index) names.push_back(client.getPortName(index));
  return names;
}

std::optional<unsigned> indexOf(RtMidi& client, const std::string& name) {
  const std::vector<std::string> names = namesOf(client);
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<unsigned>(found - names.begin());
}

void heard(double /*deltaTime*/, std::vector<unsigned char>* message, void* inbox) {
  // Only queued here: the thread that drives the talk takes it.
  static_cast<Inbox*>(inbox)->put(Heard{{message->begin(), message->end()}, Clock::now()});
}

class RtConnection final : public Connection {
 public:
  RtConnection(std::unique_ptr<Errors> errors, std::unique_ptr<RtMidiOut> out, Port output,
               std::unique_ptr<RtMidiIn> in, std::optional<Port> input)
      : errors_(std::move(errors)),
        out_(std::move(out)),
        output_(std::move(output)),
        in_(std::move(in)),
        input_(std::move(input)) {}

  ~RtConnection() override {
    const CerrSilenced silenced;
    if (in_) in_->cancelCallback();
  }
  RtConnection(const RtConnection&) = delete;
  RtConnection& operator=(const RtConnection&) = delete;

  std::optional<std::string> send(std::span<const std::uint8_t> bytes) override {
    errors_->take();
    out_->sendMessage(bytes.data(), bytes.size());
    std::string error = errors_->take();
    if (error.empty()) return std::nullopt;
    return error;
  }

  bool present() override {
    if (!indexOf(*out_, output_.name)) return false;
    return !in_ || indexOf(*in_, input_->name).has_value();
  }

 private:
  std::unique_ptr<Errors> errors_;
  std::unique_ptr<RtMidiOut> out_;
  Port output_;
  std::unique_ptr<RtMidiIn> in_;
  std::optional<Port> input_;
};

class RtSystem final : public System {
 public:
  std::vector<std::string> backEnds() const override {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    std::vector<std::string> names;
    for (RtMidi::Api api : apis) {
      if (api != RtMidi::RTMIDI_DUMMY) names.push_back(RtMidi::getApiName(api));
    }
    return names;
  }

  platform::Result<std::vector<Port>> ports(const std::string& backEnd) override {
    const std::optional<RtMidi::Api> api = apiNamed(backEnd);
    if (!api) return platform::fatal("This sgrenum has no MIDI back end " + backEnd + ".");
    Errors errors;
    std::string failure;
    // The input first: when its back end does not start, no output client is made.
    std::unique_ptr<RtMidiIn> in = clientOf<RtMidiIn>(*api, errors, failure);
    std::unique_ptr<RtMidiOut> out = in ? clientOf<RtMidiOut>(*api, errors, failure) : nullptr;
    if (!in || !out) return platform::fatal(failure);
    std::vector<Port> found;
    for (std::string& name : namesOf(*in)) found.push_back({Direction::input, backEnd, name});
    for (std::string& name : namesOf(*out)) found.push_back({Direction::output, backEnd, name});
    return found;
  }

  platform::Result<std::unique_ptr<Connection>> open(const std::string& backEnd,
                                                     const std::optional<Port>& input,
                                                     const Port& output, Inbox& inbox) override {
    const std::optional<RtMidi::Api> api = apiNamed(backEnd);
    if (!api) return platform::fatal("This sgrenum has no MIDI back end " + backEnd + ".");
    auto errors = std::make_unique<Errors>();
    std::string failure;
    std::unique_ptr<RtMidiOut> out = clientOf<RtMidiOut>(*api, *errors, failure);
    if (!out) return platform::fatal(failure);
    if (!openPort(*out, output.name, *errors, failure)) return platform::fatal(failure);
    std::unique_ptr<RtMidiIn> in;
    if (input) {
      in = clientOf<RtMidiIn>(*api, *errors, failure);
      if (!in) return platform::fatal(failure);
      // System exclusive is what the instrument answers with; RtMidi leaves it out unless
      // told. Timing and active sensing say nothing to the talk.
      in->ignoreTypes(false, true, true);
      in->setCallback(&heard, &inbox);
      if (!openPort(*in, input->name, *errors, failure)) return platform::fatal(failure);
    }
    return std::unique_ptr<Connection>(std::make_unique<RtConnection>(
        std::move(errors), std::move(out), output, std::move(in), input));
  }

 private:
  static bool openPort(RtMidi& client, const std::string& name, Errors& errors,
                       std::string& failure) {
    const std::optional<unsigned> index = indexOf(client, name);
    if (!index) {
      failure = "The MIDI port " + name + " went away.";
      return false;
    }
    errors.take();
    client.openPort(*index, kClientName);
    failure = errors.take();
    if (!failure.empty()) return false;
    return true;
  }
};

}  // namespace

std::unique_ptr<System> systemMidi() { return std::make_unique<RtSystem>(); }

}  // namespace midi
