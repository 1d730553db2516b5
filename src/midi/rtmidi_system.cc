#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "midi/jack_client.h"
#include "midi/stall.h"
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

// How long a message may take to be handed to the MIDI system (and delivered, when asked):
// RtMidi's JACK output waits for room in its buffer for as long as it takes, and a server
// that died or stalls never makes any. Past this the system is taken as stopped.
constexpr auto kWriteDeadline = kLongestCycleGap;
// How long the ports may take to be listed or opened: a stalled server never answers. A
// server seen to cycle meanwhile (a loaded machine) is given longer, up to the cap.
constexpr auto kOpenDeadline = kLongestCycleGap;
constexpr auto kOpenCap = kLongestCycleGap * 4;
// How long the clients may take to close; a server that stalls meanwhile keeps them.
constexpr auto kCloseDeadline = std::chrono::milliseconds(300);
// Once the owner stops the job, how much longer a wait goes on: long enough for a running
// system to finish what it does, short enough for the process to end within a second.
constexpr auto kStopGrace = std::chrono::milliseconds(250);
// How often a wait looks up: for the owner's stop, the server gone, the ports there.
constexpr auto kWaitLook = std::chrono::milliseconds(20);
constexpr auto kPortLook = std::chrono::milliseconds(500);
// How long JACK's library may take to tell of a server gone after a call failed for it.
constexpr auto kShutdownHeard = std::chrono::milliseconds(200);
// Longer than any cycle of a running JACK server (a few milliseconds).
constexpr auto kLastCycle = std::chrono::milliseconds(50);
// A message handed over when the watch had counted N cycles went out by the time it
// counts N + 3: the watch's turn in a cycle may come before or after the output's.
constexpr std::uint64_t kCyclesToDeliver = 3;

constexpr const char* kWriteStuck =
    "The MIDI system stopped: it took no message for two seconds and a half.";

bool never() { return false; }

// Runs `work` on a thread of its own, which holds what the work needs: a call into the
// MIDI library that never comes back holds nothing but that thread, and ends with the
// process.
class Bounded {
 public:
  explicit Bounded(std::function<void()> work) : state_(std::make_shared<State>()) {
    std::thread([state = state_, work = std::move(work)] {
      work();
      {
        const std::lock_guard lock(state->mutex);
        state->done = true;
      }
      state->changed.notify_all();
    }).detach();
  }
  /// True once the work is done; false when `deadline` came first (unless `goOn` says to
  /// wait on), or a short while after `giveUp` said so.
  bool waitUntil(Clock::time_point deadline, const std::function<bool()>& giveUp,
                 const std::function<bool()>& goOn = never) {
    std::unique_lock lock(state_->mutex);
    bool askedToStop = false;
    while (!state_->changed.wait_for(lock, kWaitLook, [&] { return state_->done; })) {
      const Clock::time_point now = Clock::now();
      if (!askedToStop && giveUp()) {
        askedToStop = true;
        deadline = std::min(deadline, now + kStopGrace);
      }
      if (now >= deadline && (askedToStop || !goOn())) return false;
    }
    return true;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};

// What RtMidi's input hears, passed on to the job's inbox while the job has one: a
// connection left open to the process's end may still hear after its job ended.
class Relay {
 public:
  explicit Relay(Inbox& inbox) : inbox_(&inbox) {}
  void put(std::vector<std::uint8_t> bytes) {
    const std::lock_guard lock(mutex_);
    if (inbox_ != nullptr) inbox_->put(std::move(bytes));
  }
  void detach() {
    const std::lock_guard lock(mutex_);
    inbox_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Inbox* inbox_;
};

void heard(double /*deltaTime*/, std::vector<unsigned char>* message, void* relay) {
  // Only queued here, stamped as it is queued: the thread that drives the talk takes it.
  static_cast<Relay*>(relay)->put({message->begin(), message->end()});
}

#if defined(SGRENUM_QUIET_JACK)
// A JACK client of our own, without ports, that hears the server go away (its shutdown
// callback) and counts its cycles: RtMidi's clients tell neither. It lists the ports too,
// so that no RtMidi client is made for a list (closing a client of a server that died
// meanwhile crashes JACK's library).
class ServerWatch {
 public:
  /// May never come back from a stalled server: called on a thread of its own.
  static std::unique_ptr<ServerWatch> open() {
    quietLibraries();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("sgrenum-watch", JackNoStartServer, &status);
    if (client == nullptr) return nullptr;
    auto watch = std::unique_ptr<ServerWatch>(new ServerWatch(client));
    jack_on_shutdown(client, &ServerWatch::shutDown, watch.get());
    jack_set_process_callback(client, &ServerWatch::cycle, watch.get());
    if (jack_activate(client) != 0) {
      // Not closed: the server did not take it, and may be going.
      watch->client_ = nullptr;
      return nullptr;
    }
    return watch;
  }
  /// Closes the client, which may never come back from a stalled server (called on a
  /// thread of its own); never once the server went, which would crash JACK's library.
  ~ServerWatch() {
    if (client_ != nullptr && !gone_.load()) jack_client_close(client_);
  }
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;

  bool gone() const { return gone_.load(); }
  /// True while the server has a port of this full name ("client:port").
  bool has(const std::string& port) const {
    return !gone_.load() && jack_port_by_name(client_, port.c_str()) != nullptr;
  }
  /// The MIDI ports an input reads (`direction` input) or an output writes to, as RtMidi
  /// lists them.
  std::vector<std::string> portNames(Direction direction) const {
    std::vector<std::string> names;
    if (gone_.load()) return names;
    const unsigned long flags = direction == Direction::input ? JackPortIsOutput : JackPortIsInput;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (ports == nullptr) return names;
    for (const char** port = ports; *port != nullptr; ++port) names.emplace_back(*port);
    jack_free(static_cast<void*>(ports));
    return names;
  }
  /// False once the server went, or made no cycle for too long; asked by the talk's thread.
  bool running() {
    if (gone_.load() || judgedStopped_.load()) return false;
    const Clock::time_point now = Clock::now();
    const CycleLook look{Clock::time_point(Clock::duration(lastCycle_.load())), lastLook_, now};
    lastLook_ = now;
    if (serverRuns(look)) return true;
    judgedStopped_ = true;
    return false;
  }
  /// Gone, or once judged stopped: its clients are not to be closed.
  bool stopped() const { return gone_.load() || judgedStopped_.load(); }
  std::uint64_t cycles() const { return cycles_.load(); }
  /// True when the server made a cycle within `gap` of now.
  bool cycledWithin(Clock::duration gap) const {
    return Clock::now() - Clock::time_point(Clock::duration(lastCycle_.load())) < gap;
  }

 private:
  explicit ServerWatch(jack_client_t* client)
      : client_(client), lastCycle_(Clock::now().time_since_epoch().count()) {}
  static void shutDown(void* self) { static_cast<ServerWatch*>(self)->gone_.store(true); }
  static int cycle(jack_nframes_t /*frames*/, void* self) {
    auto* watch = static_cast<ServerWatch*>(self);
    watch->lastCycle_.store(Clock::now().time_since_epoch().count());
    watch->cycles_.fetch_add(1);
    return 0;
  }

  jack_client_t* client_;
  std::atomic<bool> gone_{false};
  std::atomic<Clock::rep> lastCycle_;
  std::atomic<std::uint64_t> cycles_{0};
  std::atomic<bool> judgedStopped_{false};
  Clock::time_point lastLook_ = Clock::now();
};
constexpr bool kWatchesJack = true;
#else
class ServerWatch {
 public:
  static std::unique_ptr<ServerWatch> open() { return nullptr; }
  bool gone() const { return false; }
  bool has(const std::string& /*port*/) const { return true; }
  std::vector<std::string> portNames(Direction /*direction*/) const { return {}; }
  bool running() const { return true; }
  bool stopped() const { return false; }
  std::uint64_t cycles() const { return 0; }
  bool cycledWithin(Clock::duration /*gap*/) const { return true; }
};
constexpr bool kWatchesJack = false;
#endif

// Hands messages to RtMidi's output on a thread of its own, so that a call that never
// returns holds nothing but that thread: the talk waits for it only so long.
class Writer {
 public:
  Writer(RtMidiOut& out, Errors& errors, ServerWatch* watch)
      : out_(out), errors_(errors), watch_(watch) {
    thread_ = std::thread([this] { serve(); });
  }
  ~Writer() {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    // A thread still inside RtMidi never comes back: it ends with the process.
    if (inside_) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  /// Hands `bytes` over and waits until RtMidi took them and, with `delivered` on JACK,
  /// until the server passed them on; the stuck text past the deadline, or once `gone`
  /// says that the system went away meanwhile; left, once `stopAsked`, when that takes
  /// longer than a short while.
  Written write(std::span<const std::uint8_t> bytes, bool delivered, const char* stuckText,
                const std::function<bool()>& gone, const std::function<bool()>& stopAsked) {
    std::unique_lock lock(mutex_);
    if (inside_) return {Written::End::refused, stuckText};
    pending_.assign(bytes.begin(), bytes.end());
    hasPending_ = true;
    done_ = false;
    changed_.notify_all();
    auto deadline = Clock::now() + kWriteDeadline;
    bool askedToStop = false;
    for (;;) {
      const bool handed = changed_.wait_for(lock, kWaitLook, [this] { return done_; });
      if (handed && !result_.empty()) return {Written::End::refused, result_};
      if (handed && (!delivered || watch_ == nullptr ||
                     watch_->cycles() >= cyclesAtHandOver_ + kCyclesToDeliver)) {
        handedNotDelivered_ = 0;
        return {};
      }
      if (!askedToStop && stopAsked()) {
        askedToStop = true;
        deadline = std::min(deadline, Clock::now() + kStopGrace);
      }
      const bool over = Clock::now() >= deadline;
      if (over && askedToStop && !gone()) {
        handedNotDelivered_ = handed ? 1 : 0;
        return {Written::End::left, ""};
      }
      if (over || gone()) {
        if (handed) {
          handedNotDelivered_ = 1;
        } else {
          stuck_ = true;
        }
        return {Written::End::refused, stuckText};
      }
    }
  }
  /// True once a write did not come back from RtMidi in time.
  bool stuck() const {
    const std::lock_guard lock(mutex_);
    return stuck_;
  }
  /// True while the writer's thread is inside RtMidi.
  bool inside() const {
    const std::lock_guard lock(mutex_);
    return inside_;
  }
  std::size_t handedNotDelivered() const {
    const std::lock_guard lock(mutex_);
    return handedNotDelivered_;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return hasPending_ || ending_; });
      if (!hasPending_) return;
      const std::vector<std::uint8_t> bytes = std::move(pending_);
      hasPending_ = false;
      inside_ = true;
      lock.unlock();
      errors_.take();
      out_.sendMessage(bytes.data(), bytes.size());
      const std::uint64_t cycles = watch_ != nullptr ? watch_->cycles() : 0;
      std::string error = errors_.take();
      lock.lock();
      inside_ = false;
      cyclesAtHandOver_ = cycles;
      result_ = std::move(error);
      done_ = true;
      changed_.notify_all();
    }
  }

  RtMidiOut& out_;
  Errors& errors_;
  ServerWatch* watch_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> pending_;
  bool hasPending_ = false;
  bool done_ = false;
  bool ending_ = false;
  bool inside_ = false;
  bool stuck_ = false;
  std::uint64_t cyclesAtHandOver_ = 0;
  std::size_t handedNotDelivered_ = 0;
  std::string result_;
  std::thread thread_;
};

// What a connection is made of; left to the process's end, or closed on a thread of its
// own, as a whole.
struct Clients {
  std::unique_ptr<ServerWatch> watch;  // the JACK server's, on JACK
  std::unique_ptr<Errors> errors;
  std::unique_ptr<RtMidiOut> out;
  std::unique_ptr<RtMidiIn> in;
  std::unique_ptr<Relay> relay;

  /// Lets go of everything without closing it: the process ends without it.
  void leaveOpen() {
    clientsLeftOpen = true;
    (void)in.release();
    (void)out.release();
    (void)relay.release();
    (void)errors.release();
    (void)watch.release();
  }
  bool serverGone() const { return watch && watch->gone(); }
  /// Closes each client, unless the server went meanwhile; may never come back from a
  /// server that stalls.
  void close(bool onJack) {
    const CerrSilenced silenced;
    if (!onJack || serverGone() || !takenOutOfJack()) {
      if (in) in->cancelCallback();
      if (onJack && out && !serverGone()) {
        // RtMidi's JACK output frees its buffer while the cycle under way may still read
        // it (a crash one close in a few dozen): its port is closed first, which its next
        // cycles see, and the cycle under way is given the time to end.
        out->closePort();
        std::this_thread::sleep_for(kLastCycle);
      }
    }
    if (serverGone()) return leaveOpen();
    out.reset();
    if (serverGone()) return leaveOpen();
    in.reset();
    relay.reset();
    watch.reset();
  }

 private:
  /// Both RtMidi clients out of the server's cycles, so that neither hears of latencies
  /// or runs a cycle while they close; false when one is not (it closes as before).
  bool takenOutOfJack() {
    if ((in && !takeOutOfJack(*in)) || (out && !takeOutOfJack(*out))) return false;
    // A cycle under way as the server took them out may still be running (asynchronous).
    std::this_thread::sleep_for(kLastCycle);
    return true;
  }
};

// Closes `clients` on a thread of its own, for so long; past it they stay open to the
// process's end.
void closeWithin(const std::shared_ptr<Clients>& clients, bool onJack) {
  Bounded closing([clients, onJack] { clients->close(onJack); });
  if (!closing.waitUntil(Clock::now() + kCloseDeadline, never)) clientsLeftOpen = true;
}

class RtConnection final : public Connection {
 public:
  RtConnection(Clients clients, Port output, std::optional<Port> input,
               std::function<bool()> stopAsked)
      : backEnd_(output.backEnd),
        clients_(std::make_shared<Clients>(std::move(clients))),
        output_(std::move(output)),
        input_(std::move(input)),
        watch_(clients_->watch.get()),
        stopAsked_(std::move(stopAsked)),
        writer_(std::make_unique<Writer>(*clients_->out, *clients_->errors, watch_)) {}

  ~RtConnection() override {
    // Nothing more reaches the job's inbox, which goes with the job.
    clients_->relay->detach();
    // A message handed over and never delivered while the ports are there: the system
    // stopped, though the stall rule may not have said so yet.
    const bool systemStopped = writer_->stuck() ||
                               (watch_ && (watch_->stopped() || !watch_->running())) ||
                               (writer_->handedNotDelivered() > 0 && portsThere());
    if (writer_->inside() || systemStopped) {
      // RtMidi's clients of a system that stopped may never come back from closing, and
      // its output may still be inside a write: they are left to the process's end.
      (void)writer_.release();
      clients_->leaveOpen();
      return;
    }
    writer_.reset();
    closeWithin(clients_, backEnd_ == "jack");
  }
  RtConnection(const RtConnection&) = delete;
  RtConnection& operator=(const RtConnection&) = delete;

  Written send(std::span<const std::uint8_t> bytes, bool delivered) override {
    // While it waits, a port gone (its client killed, which may stall a JACK server for
    // good) ends the wait as the server's going does.
    auto lookedAt = Clock::now();
    return writer_->write(
        bytes, delivered, watch_ ? kJackStopped : kWriteStuck,
        [&] {
          if (!watch_) return false;
          if (watch_->gone()) return true;
          if (Clock::now() - lookedAt < kPortLook) return false;
          lookedAt = Clock::now();
          return !portsThere();
        },
        stopAsked_);
  }

  bool present() override {
    if (watch_ && !watch_->running()) return true;  // the system went: told by stopped()
    return portsThere();
  }

  std::optional<std::string> stopped() override {
    if (watch_ && !watch_->running()) return kJackStopped;
    // A write stuck because its port went away is that port's loss, told by present().
    if ((writer_->stuck() || writer_->handedNotDelivered() > 0) && portsThere()) {
      return watch_ ? kJackStopped : kWriteStuck;
    }
    return std::nullopt;
  }

  std::size_t handedNotDelivered() const override { return writer_->handedNotDelivered(); }

 private:
  std::string backEnd_;
  std::shared_ptr<Clients> clients_;
  Port output_;
  std::optional<Port> input_;
  ServerWatch* watch_;
  std::function<bool()> stopAsked_;
  std::unique_ptr<Writer> writer_;

  // The ports opened, still there: asked of the watch's own client on JACK, for RtMidi's
  // output may be inside a write on the writer's thread.
  bool portsThere() {
    if (watch_) return watch_->has(output_.name) && (!input_ || watch_->has(input_->name));
    if (!indexOf(*clients_->out, output_.name)) return false;
    return !clients_->in || indexOf(*clients_->in, input_->name).has_value();
  }
};

bool openPort(RtMidi& client, const std::string& name, Errors& errors, std::string& failure) {
  const std::optional<unsigned> index = indexOf(client, name);
  if (!index) {
    failure = "The MIDI port " + name + " went away.";
    return false;
  }
  errors.take();
  client.openPort(*index, kClientName);
  failure = errors.take();
  if (failure.empty()) return true;
  // Gone between the look and the opening (a device unplugged as the job starts): RtMidi
  // says only that it found no port, where the owner needs the port's name.
  if (!indexOf(client, name)) failure = "The MIDI port " + name + " went away.";
  return false;
}

// The clients of a connection, made on a thread of their own: the watch first on JACK,
// so that a server that goes while the ports open is heard of.
struct Opening {
  std::mutex mutex;
  bool abandoned = false;
  bool done = false;
  std::atomic<ServerWatch*> watch{nullptr};
  Clients clients;
  std::string failure;

  void openClients(RtMidi::Api api, bool onJack, const std::optional<Port>& input,
                   const Port& output, Inbox& inbox) {
    Clients made;
    std::string why;
    made.errors = std::make_unique<Errors>();
    made.relay = std::make_unique<Relay>(inbox);
    const bool ok = [&] {
      if (onJack && kWatchesJack) {
        made.watch = ServerWatch::open();
        if (!made.watch) {
          why = kJackStopped;
          return false;
        }
        watch = made.watch.get();
      }
      made.out = clientOf<RtMidiOut>(api, *made.errors, why);
      if (!made.out || !openPort(*made.out, output.name, *made.errors, why)) return false;
      if (!input) return true;
      made.in = clientOf<RtMidiIn>(api, *made.errors, why);
      if (!made.in) return false;
      // System exclusive is what the instrument answers with; RtMidi leaves it out unless
      // told. Timing and active sensing say nothing to the talk.
      made.in->ignoreTypes(false, true, true);
      made.in->setCallback(&heard, made.relay.get());
      return openPort(*made.in, input->name, *made.errors, why);
    }();
    // A client that failed on JACK may have failed for the server going: its shutdown is
    // told a moment later, and the line names the system then.
    const Clock::time_point heardBy = Clock::now() + kShutdownHeard;
    while (!ok && made.watch && !made.serverGone() && Clock::now() < heardBy) {
      std::this_thread::sleep_for(kWaitLook);
    }
    if (made.serverGone()) why = kJackStopped;
    const std::lock_guard lock(mutex);
    done = true;
    if (made.relay && (abandoned || !ok)) made.relay->detach();
    // A JACK client made while its server went may crash JACK's library as it closes:
    // what was made of a connection that failed there stays to the process's end.
    if (!ok) failure = why;
    if (abandoned || (!ok && onJack)) return made.leaveOpen();
    if (!ok) return;
    clients = std::move(made);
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
    if (backEnd == "jack" && kWatchesJack) return jackPorts();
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
    auto opening = std::make_shared<Opening>();
    const bool onJack = backEnd == "jack";
    Bounded work([opening, api = *api, onJack, input, output, &inbox] {
      opening->openClients(api, onJack, input, output, inbox);
    });
    // The watch, once made, is not freed before the connection is: it is asked from here.
    const Clock::time_point began = Clock::now();
    const bool done = work.waitUntil(
        began + kOpenDeadline,
        [&] {
          const ServerWatch* watch = opening->watch.load();
          return stopAsked_() || (watch != nullptr && watch->gone());
        },
        [&] {
          const ServerWatch* watch = opening->watch.load();
          return watch != nullptr && watch->cycledWithin(kLongestCycleGap) &&
                 Clock::now() - began < kOpenCap;
        });
    const std::lock_guard lock(opening->mutex);
    if (!done || !opening->done) {
      opening->abandoned = true;
      clientsLeftOpen = true;
      return platform::fatal(stopAsked_() ? "Stopped." : kJackStopped);
    }
    if (!opening->clients.out) return platform::fatal(opening->failure);
    return std::unique_ptr<Connection>(
        std::make_unique<RtConnection>(std::move(opening->clients), output, input, stopAsked_));
  }

  void stopWaitingWhen(std::function<bool()> asked) override { stopAsked_ = std::move(asked); }

 private:
  std::function<bool()> stopAsked_ = never;

  // JACK's ports, listed by a watch of their own on a thread of its own: a stalled server
  // never answers, and one that goes meanwhile crashes a client's closing.
  platform::Result<std::vector<Port>> jackPorts() {
    struct Listing {
      std::mutex mutex;
      std::vector<Port> found;
      bool opened = false;
    };
    auto listing = std::make_shared<Listing>();
    Bounded work([listing] {
      std::unique_ptr<ServerWatch> watch = ServerWatch::open();
      if (!watch) return;
      std::vector<Port> found;
      for (const Direction direction : {Direction::input, Direction::output}) {
        for (std::string& name : watch->portNames(direction)) {
          found.push_back({direction, "jack", std::move(name)});
        }
      }
      {
        const std::lock_guard lock(listing->mutex);
        listing->found = std::move(found);
        listing->opened = true;
      }
      if (watch->gone()) {
        clientsLeftOpen = true;
        (void)watch.release();
      }
    });
    if (!work.waitUntil(Clock::now() + kOpenDeadline, stopAsked_)) {
      clientsLeftOpen = true;
      return platform::fatal(kJackStopped);
    }
    const std::lock_guard lock(listing->mutex);
    if (!listing->opened) return platform::fatal("The JACK server is not running.");
    return std::move(listing->found);
  }
};

}  // namespace

std::unique_ptr<System> systemMidi() { return std::make_unique<RtSystem>(); }

bool leftOpenToTheEnd() { return clientsLeftOpen.load(); }

}  // namespace midi
