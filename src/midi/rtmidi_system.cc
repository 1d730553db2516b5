#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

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

std::atomic<bool> clientsLeftOpen{false};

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

// How long a message may take to be handed to the MIDI system. RtMidi's JACK output waits
// for room in its buffer for as long as it takes, and a server that died or stalls never
// makes any: past this the system is taken as stopped. A running JACK server may stop its
// cycles for as long as its client timeout (0.5 s by default, 2 s in the tests) while it
// waits for a client that died: both times are longer than that.
constexpr auto kWriteDeadline = std::chrono::milliseconds(2500);
// The longest a running JACK server goes without a cycle (one every few milliseconds).
constexpr auto kLongestCycleGap = std::chrono::milliseconds(2500);
// How often a write that waits looks whether the server went away meanwhile, and whether
// its ports are still there.
constexpr auto kWriteLook = std::chrono::milliseconds(50);
constexpr auto kPortLook = std::chrono::milliseconds(500);
// Longer than any cycle of a running JACK server (a few milliseconds).
constexpr auto kLastCycle = std::chrono::milliseconds(50);

constexpr const char* kServerStopped =
    "The MIDI system stopped: the JACK server is gone or stalled.";
constexpr const char* kWriteStuck =
    "The MIDI system stopped: it took no message for two seconds and a half.";

#if defined(SGRENUM_QUIET_JACK)
// A JACK client of our own, without ports, that hears the server go away (its shutdown
// callback) and sees it cycle: RtMidi's clients tell neither.
class ServerWatch {
 public:
  static std::unique_ptr<ServerWatch> open() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("sgrenum-watch", JackNoStartServer, &status);
    if (client == nullptr) return nullptr;
    auto watch = std::unique_ptr<ServerWatch>(new ServerWatch(client));
    jack_on_shutdown(client, &ServerWatch::shutDown, watch.get());
    jack_set_process_callback(client, &ServerWatch::cycle, watch.get());
    if (jack_activate(client) != 0) {
      jack_client_close(client);
      watch->client_ = nullptr;
      return nullptr;
    }
    return watch;
  }
  ~ServerWatch() {
    // A server that is gone or stalled may never answer the close: the process ends soon.
    if (client_ != nullptr && !stopped()) jack_client_close(client_);
  }
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;

  bool gone() const { return gone_.load(); }
  /// True while the server has a port of this full name ("client:port").
  bool has(const std::string& port) const {
    return !gone_.load() && jack_port_by_name(client_, port.c_str()) != nullptr;
  }
  /// False once the server went, or made no cycle for too long; asked by the talk's thread.
  bool running() {
    if (gone_.load() || judgedStopped_) return false;
    const auto now = std::chrono::steady_clock::now();
    // A look long after the one before: this process did not run meanwhile, and a server
    // starved beside it has not had its turn either. Its gap says nothing yet.
    const bool starved = now - lastLook_ > kLongestCycleGap / 2;
    lastLook_ = now;
    if (starved) return true;
    const auto last = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastCycle_.load()));
    judgedStopped_ = now - last >= kLongestCycleGap;
    return !judgedStopped_;
  }
  /// Gone, or once judged stopped: its clients are not to be closed.
  bool stopped() const { return gone_.load() || judgedStopped_; }

 private:
  explicit ServerWatch(jack_client_t* client)
      : client_(client), lastCycle_(std::chrono::steady_clock::now().time_since_epoch().count()) {}
  static void shutDown(void* self) { static_cast<ServerWatch*>(self)->gone_.store(true); }
  static int cycle(jack_nframes_t /*frames*/, void* self) {
    static_cast<ServerWatch*>(self)->lastCycle_.store(
        std::chrono::steady_clock::now().time_since_epoch().count());
    return 0;
  }

  jack_client_t* client_;
  std::atomic<bool> gone_{false};
  std::atomic<std::chrono::steady_clock::rep> lastCycle_;
  bool judgedStopped_ = false;
  std::chrono::steady_clock::time_point lastLook_ = std::chrono::steady_clock::now();
};
#else
class ServerWatch {
 public:
  static std::unique_ptr<ServerWatch> open() { return nullptr; }
  bool gone() const { return false; }
  bool has(const std::string& /*port*/) const { return true; }
  bool running() const { return true; }
  bool stopped() const { return false; }
};
#endif

// Hands messages to RtMidi's output on a thread of its own, so that a call that never
// returns holds nothing but that thread: the talk waits for it only so long.
class Writer {
 public:
  explicit Writer(RtMidiOut& out, Errors& errors) : out_(out), errors_(errors) {
    thread_ = std::thread([this] { serve(); });
  }
  ~Writer() {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    // A thread still inside RtMidi never comes back: it ends with the process.
    if (stuck_) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  /// RtMidi's error, or none; the stuck text when RtMidi did not return within its time,
  /// or once `gone` says that the system went away while it waited.
  std::optional<std::string> write(std::span<const std::uint8_t> bytes, const char* stuckText,
                                   const std::function<bool()>& gone) {
    std::unique_lock lock(mutex_);
    if (stuck_) return stuckText;
    pending_.assign(bytes.begin(), bytes.end());
    hasPending_ = true;
    done_ = false;
    changed_.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + kWriteDeadline;
    while (!changed_.wait_for(lock, kWriteLook, [this] { return done_; })) {
      if (std::chrono::steady_clock::now() >= deadline || gone()) {
        stuck_ = true;
        return stuckText;
      }
    }
    if (result_.empty()) return std::nullopt;
    return result_;
  }
  bool stuck() const {
    const std::lock_guard lock(mutex_);
    return stuck_;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return hasPending_ || ending_; });
      if (!hasPending_) return;
      const std::vector<std::uint8_t> bytes = std::move(pending_);
      hasPending_ = false;
      lock.unlock();
      errors_.take();
      out_.sendMessage(bytes.data(), bytes.size());
      std::string error = errors_.take();
      lock.lock();
      result_ = std::move(error);
      done_ = true;
      changed_.notify_all();
    }
  }

  RtMidiOut& out_;
  Errors& errors_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> pending_;
  bool hasPending_ = false;
  bool done_ = false;
  bool ending_ = false;
  bool stuck_ = false;
  std::string result_;
  std::thread thread_;
};

void heard(double /*deltaTime*/, std::vector<unsigned char>* message, void* inbox) {
  // Only queued here: the thread that drives the talk takes it.
  static_cast<Inbox*>(inbox)->put(Heard{{message->begin(), message->end()}, Clock::now()});
}

class RtConnection final : public Connection {
 public:
  RtConnection(std::unique_ptr<Errors> errors, std::unique_ptr<RtMidiOut> out, Port output,
               std::unique_ptr<RtMidiIn> in, std::optional<Port> input,
               std::unique_ptr<ServerWatch> watch)
      : backEnd_(output.backEnd),
        errors_(std::move(errors)),
        out_(std::move(out)),
        output_(std::move(output)),
        in_(std::move(in)),
        input_(std::move(input)),
        watch_(std::move(watch)),
        writer_(std::make_unique<Writer>(*out_, *errors_)) {}

  ~RtConnection() override {
    const CerrSilenced silenced;
    if (in_) in_->cancelCallback();
    if (writer_->stuck() || (watch_ && watch_->stopped())) {
      // RtMidi's clients of a system that stopped may never come back from closing, and
      // its output may still be inside a write: they are left to the process's end.
      clientsLeftOpen = true;
      (void)writer_.release();
      (void)out_.release();
      (void)in_.release();
      (void)errors_.release();
      (void)watch_.release();
      return;
    }
    writer_.reset();
    if (backEnd_ == "jack") {
      // RtMidi's JACK output frees its buffer while the cycle under way may still read it
      // (a crash one close in a few dozen): its port is closed first, which its next
      // cycles see, and the cycle under way is given the time to end.
      out_->closePort();
      std::this_thread::sleep_for(kLastCycle);
    }
  }
  RtConnection(const RtConnection&) = delete;
  RtConnection& operator=(const RtConnection&) = delete;

  std::optional<std::string> send(std::span<const std::uint8_t> bytes) override {
    // While it waits, a port gone (its client killed, which may stall a JACK server for
    // good) ends the wait as the server's going does.
    auto lookedAt = std::chrono::steady_clock::now();
    return writer_->write(bytes, watch_ ? kServerStopped : kWriteStuck, [&] {
      if (!watch_) return false;
      if (watch_->gone()) return true;
      if (std::chrono::steady_clock::now() - lookedAt < kPortLook) return false;
      lookedAt = std::chrono::steady_clock::now();
      return !portsThere();
    });
  }

  bool present() override {
    if (watch_ && !watch_->running()) return true;  // the system went: told by stopped()
    return portsThere();
  }

  std::optional<std::string> stopped() override {
    if (watch_ && !watch_->running()) return kServerStopped;
    // A write stuck because its port went away is that port's loss, told by present().
    if (writer_->stuck() && portsThere()) return watch_ ? kServerStopped : kWriteStuck;
    return std::nullopt;
  }

 private:
  std::string backEnd_;
  std::unique_ptr<Errors> errors_;
  std::unique_ptr<RtMidiOut> out_;
  Port output_;
  std::unique_ptr<RtMidiIn> in_;
  std::optional<Port> input_;
  std::unique_ptr<ServerWatch> watch_;  // the JACK server's, on JACK
  std::unique_ptr<Writer> writer_;

  // The ports opened, still there: asked of the watch's own client on JACK, for RtMidi's
  // output may be inside a write on the writer's thread.
  bool portsThere() {
    if (watch_) return watch_->has(output_.name) && (!input_ || watch_->has(input_->name));
    if (!indexOf(*out_, output_.name)) return false;
    return !in_ || indexOf(*in_, input_->name).has_value();
  }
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
    std::unique_ptr<ServerWatch> watch = backEnd == "jack" ? ServerWatch::open() : nullptr;
    return std::unique_ptr<Connection>(std::make_unique<RtConnection>(
        std::move(errors), std::move(out), output, std::move(in), input, std::move(watch)));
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

bool leftOpenToTheEnd() { return clientsLeftOpen.load(); }

}  // namespace midi
