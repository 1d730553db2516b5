#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "instrument/exchange.h"
#include "instrument/inputs.h"
#include "instrument/midi_link.h"
#include "instrument/outbox.h"
#include "instrument/pace.h"
#include "instrument/place.h"
#include "instrument/place_book.h"
#include "instrument/plan.h"
#include "instrument/settings.h"
#include "instrument/texts.h"

// The conversation with the instrument, without any I/O: one job at a time (fetch
// programs, record what the instrument sends, send a plan with a backup first and each
// program read back before the next, send a plan paced only, put a backup back). The
// engine takes its inputs and the time through one call, hands back the messages to send
// (polled, each confirmed or refused), the events of the job and the time it wants to be
// woken; it never reads a clock, waits, opens a port or a file. One driver (driver.h) runs
// it on every port.
//
// The calling order a driver keeps:
// - every call carries the driver's clock now, which never goes back;
// - after every call, it takes the events and gives them to the job's consumer in the
//   order made, before it hands over any Send polled after them;
// - it polls pollSend() until there is none, and confirms each Send it gets (Confirmed) or
//   refuses it (Declined), at once or later: the engine makes no other Send before it
//   hears, and a job ends only once its last Send is confirmed or refused; a Send neither
//   confirmed nor refused by a StopAsked or a Lost was not handed over;
// - a BackupReady event is a question: the engine writes nothing to the instrument until
//   the driver answers BackupKept, once the backup is where the owner can reach it, or
//   BackupLost;
// - it delivers every input it holds (Heard, Lost...) before a Woken: a wake that ends a
//   wait before an answer that came within it is counted (outrunInputs()).

namespace instrument {

/// Unanswered requests in a row that end a bank's fetch.
inline constexpr std::size_t kUnansweredInARow = 3;
/// Requests for each place before a backup gives up.
inline constexpr unsigned kBackupTries = 3;
/// The longest an instrument is expected to take storing a program: a read-back waits
/// this long beyond an answer's wait before the place is given up as not read back.
inline constexpr Millis kLongestStoreMs = 4000;
/// Places given up in a row, with nothing or only cut answers heard, that end a send.
inline constexpr std::size_t kGivenUpInARow = 2;
/// No answer comes sooner after its request than this, nor than half the shortest round
/// trip seen: a copy of the backup's answer sooner than that is no read-back.
inline constexpr Millis kSoonestAnswerMs = 5;
/// Sends again of one program that the read-back found not stored.
inline constexpr unsigned kMostResends = 3;
/// The most a recording keeps.
inline constexpr std::size_t kRecordingLimit = SysExCollector::kDefaultLimit;

/// The job's line while it runs.
struct Status {
  std::string text;
};
struct Progress {
  std::size_t done = 0;
  std::size_t planned = 0;
};
/// The backup is whole: what the places held before the send, in the plan's order. The
/// driver answers BackupKept once it is kept, or BackupLost: nothing is written before.
struct BackupReady {
  std::vector<std::uint8_t> bytes;
  std::string name;     // "backup-YYYY-MM-DD-HHMMSS.syx"
  std::string savedAt;  // "HH:MM:SS"
  /// The places left out of the send because they hold its program already.
  std::size_t unchanged = 0;
};
/// What a fetch or a recording brought, as a file.
struct Received {
  std::vector<std::uint8_t> bytes;
};
enum class Outcome {
  complete,    // everything asked for came, was sent or was verified
  incomplete,  // the job ended, but not all of it came or was stored
  stopped,     // stopped by the owner
  failed,      // the port, the instrument or a send failed
  unchanged,   // nothing was sent: every place held its program already
};
/// The job ended; its last line.
struct Finished {
  Outcome outcome = Outcome::complete;
  std::string text;
};
/// What a job tells while it runs and when it ends.
using Event = std::variant<Status, Progress, BackupReady, Received, Finished>;

class Engine {
 public:
  /// Requests `places`, one at a time; answers after the wait still count.
  static Engine fetch(const std::vector<Place>& places, Settings settings);
  /// Keeps the instrument's whole messages until stopped, or at `limit` bytes; the port in
  /// `settings` is the input.
  static Engine record(Settings settings, std::size_t limit = kRecordingLimit);
  /// Backs up the plan's places, then sends each message and reads its place back before
  /// the next, sending again what was not stored.
  static Engine send(Plan plan, Settings settings);
  /// Sends the plan at the pause only: for an instrument whose answers cannot come back.
  static Engine sendPaced(Plan plan, Settings settings);
  /// Sends a backup's messages back, each read back, without a backup of its own.
  static Engine restore(Plan plan, Settings settings);

  void start(Millis now);
  /// The one way in: what happened, at the driver's clock `now`.
  void handle(Millis now, const EngineInput& input);

  /// The next message to hand to the port; none until the last one is confirmed or
  /// refused, or before it is due.
  std::optional<Send> pollSend();
  /// When to be woken; none while the job waits only for inputs, or has ended.
  std::optional<Millis> nextWake() const { return wake_; }
  /// The events since the last call, in order.
  std::vector<Event> takeEvents();
  bool finished() const { return finished_; }
  /// Heard inputs that arrived within a wait that a wake had already ended: a driver that
  /// woke the engine before it delivered what it held. None, in a driver that keeps the
  /// calling order.
  std::size_t outrunInputs() const { return outrunInputs_; }

 private:
  // The jobs: each holds what only it needs and answers the engine's questions of it in the
  // same member functions: begin(), next(), take(), stop() and fail() its own, JobBase's
  // where it has no word of its own. The engine asks them through ask(), the one place that
  // tells one job from another.
  struct JobBase {
    /// The most a recording keeps, in the line of what came.
    std::size_t limit() const { return kRecordingLimit; }
    /// False when nothing the instrument says is the job's business.
    bool listens() const { return true; }
    /// The pause before the message in the outbox.
    Millis pauseBefore(const Engine& engine) const;
    /// The request for `place` was handed over at `at`: its answer is awaited from then.
    void asked(Engine& engine, std::size_t place, Millis at);
    /// The plan's `message` was handed over at `at`.
    void handed(Engine&, std::size_t, Millis) {}
    /// Whether the awaited place's answer came.
    bool answered(const PlaceRecord& record) const { return record.answer.has_value(); }
    /// The awaited answer came; `since` is when its wait began.
    void answerCame(Engine&, std::size_t, Millis) {}
    /// The awaited answer's wait passed without it.
    void answerLate(Engine&, std::size_t) {}
    /// Each whole message of the instrument's in one event, not cut, went to the job's
    /// take(message, at).
    void heard(Engine&) {}
    /// The driver's word on the backup told.
    void backupKept(Engine&) {}
    void backupLost(Engine&, const std::string&) {}
  };
  class Fetching : public JobBase {
   public:
    void begin(Engine& engine);
    bool next(Engine& engine);
    void answerCame(Engine& engine, std::size_t place, Millis since);
    void answerLate(Engine& engine, std::size_t place);
    void take(Engine& engine, std::span<const std::uint8_t> message, Millis at);
    void heard(Engine& engine);
    void stop(Engine& engine);
    void fail(Engine& engine, const std::string& reason);

   private:
    void startPass(const Engine& engine);
    std::size_t unansweredInARow(const Engine& engine) const;

    // A bank's places are asked for in passes: all of them, then those that did not
    // answer, up to kBackupTries times each.
    std::size_t bankFirst_ = 0;
    std::vector<std::size_t> pass_;
    std::size_t passAt_ = 0;
    bool bankGivenUp_ = false;
  };
  class Recording : public JobBase {
   public:
    explicit Recording(std::size_t limit) : limit_(limit) {}
    std::size_t limit() const { return limit_; }
    const std::vector<std::uint8_t>& recorded() const { return recorded_; }
    void begin(Engine& engine);
    bool next(Engine&) { return false; }  // a recording only listens
    void take(Engine& engine, std::span<const std::uint8_t> message, Millis at);
    void heard(Engine& engine);
    void stop(Engine& engine);
    void fail(Engine& engine, const std::string& reason);

   private:
    std::size_t limit_ = kRecordingLimit;
    std::vector<std::uint8_t> recorded_;
  };
  /// The message of a send under way: handed over, then its place read back.
  struct InFlight {
    std::size_t message = 0;
    std::optional<std::size_t> place;
    bool handing = true;     // in the outbox until the port takes it
    Millis arrived = 0;      // when the instrument has it whole
    Millis storedBy = 0;     // the longest storing time after it arrived
    bool lastAsked = false;  // a request went after that: unanswered, it is not read back
    /// The read-back requests since the delivery: when each went, and its wait.
    std::vector<std::pair<Millis, Millis>> requests;
    Millis nextWait = 0;
    unsigned resends = 0;
    std::optional<Pace> savedPace;     // the pace before this place was found not stored
    std::size_t brokenAtDelivery = 0;  // cut answers heard before the delivery
    unsigned deliveries = 0;
    std::optional<Millis> previousAt;  // the program before's delivery, which may be storing
  };
  /// A send, a paced send or a restore (sending.cc).
  class Sending : public JobBase {
   public:
    enum class Kind { send, paced, restore };
    Sending(Kind kind, Plan plan);

    bool listens() const { return kind_ != Kind::paced; }
    Millis pauseBefore(const Engine& engine) const;
    void begin(Engine& engine);
    bool next(Engine& engine);
    void asked(Engine& engine, std::size_t place, Millis at);
    void handed(Engine& engine, std::size_t message, Millis at);
    bool answered(const PlaceRecord& record) const;
    void answerCame(Engine& engine, std::size_t place, Millis since);
    void answerLate(Engine& engine, std::size_t place);
    void take(Engine& engine, std::span<const std::uint8_t> message, Millis at);
    void backupKept(Engine& engine);
    void backupLost(Engine& engine, const std::string& reason);
    void stop(Engine& engine);
    void fail(Engine& engine, const std::string& reason);

   private:
    enum class Phase { backup, keeping, sending };

    bool backingUp() const {
      return kind_ == Kind::send && (phase_ == Phase::backup || phase_ == Phase::keeping);
    }
    bool allSent() const { return sentCount_ == plan_.messages.size(); }
    std::string stoppedText(const PlaceBook& book) const;
    std::string failedText(const std::string& reason, const PlaceBook& book) const;

    bool nextBackupStep(Engine& engine);
    void backupReady(Engine& engine);
    std::size_t leaveOutUnchanged(Engine& engine);
    bool nextSendingStep(Engine& engine);
    void handMessage(Engine& engine, std::size_t message);
    bool nextReadBackStep(Engine& engine, InFlight& flight);
    void readBackVerified(Engine& engine, InFlight& flight);
    bool storedOther(Engine& engine, InFlight& flight);
    bool giveUpReadBack(Engine& engine, InFlight& flight);
    void backupAnswerLate(Engine& engine, std::size_t place);
    void keepReadBack(Engine& engine, std::size_t place, Answer answer);
    void finishSending(Engine& engine);
    void finishVerified(Engine& engine) const;
    void finishGivenUp(Engine& engine) const;

    Kind kind_ = Kind::send;
    Plan plan_;
    Phase phase_ = Phase::sending;
    std::size_t backedUp_ = 0;  // the places the backup has
    std::size_t leftOut_ = 0;   // the places that hold their program already
    std::size_t next_ = 0;      // the plan's next message
    std::optional<InFlight> current_;
    std::vector<bool> sentOnce_;
    std::size_t sentCount_ = 0;
    std::optional<Millis> lastProgramAt_;  // the last program's delivery
    bool lastWasOther_ = false;            // the last message sent is no program
    std::vector<std::size_t> notStored_;
    std::vector<std::size_t> notReadBack_;
    std::size_t givenUpInARow_ = 0;  // places given up with nothing heard, or cut answers only
    Millis silentSince_ = 0;         // when the first of them reached the instrument
    bool cutInARow_ = false;         // those heard cut answers
    Pace pace_;
  };
  using Job = std::variant<Fetching, Recording, Sending>;

  Engine(Job job, PlaceBook book, Settings settings);
  static Engine sending(Sending::Kind kind, Plan plan, Settings settings);

  /// Asks `question` (a callable taking the job) of whichever job this is: the one place
  /// that visits the job.
  template <typename Question>
  decltype(auto) ask(Question&& question) {
    return std::visit(std::forward<Question>(question), job_);
  }
  template <typename Question>
  decltype(auto) ask(Question&& question) const {
    return std::visit(std::forward<Question>(question), job_);
  }

  void take(const EngineInput& input);
  void heard(const Heard& heard);
  void confirmed(const Confirmed& confirmed);
  void stopAsked();
  void lost(PortSide side);

  void advance(bool woken = false);
  void handedOver(const Outgoing& outgoing, Millis at);
  void requestHanded(std::size_t place, Millis at);
  std::size_t bankEnd(std::size_t place) const;
  void answerCame();
  void answerLate();

  void takeMessages(Millis at);
  std::optional<std::size_t> askedPlaceOf(std::span<const std::uint8_t> message, Millis at) const;
  std::size_t limit() const;
  void tick(std::size_t steps = 1);
  void planMore(std::size_t steps);
  void say(std::string text);

  void finish(Outcome outcome, std::string text);
  void finishFetch(bool stopped, const std::string& failure = {});
  void finishRecording(const Recording& recording, const std::string& reason = {});
  void endWithFailure(const std::string& reason);
  std::vector<std::uint8_t> receivedFile() const;

  Job job_;
  PlaceBook book_;
  Settings settings_;
  Outbox outbox_;
  Exchange exchange_;

  Millis now_ = 0;
  Millis startedAt_ = 0;
  bool started_ = false;
  bool finished_ = false;
  std::optional<Millis> wake_;
  std::optional<Millis> waitEndedAt_;  // the deadline of the last wait a wake ended
  std::size_t outrunInputs_ = 0;

  // What the job tells.
  std::vector<Event> events_;
  std::string lastStatus_;
  std::optional<Progress> lastProgress_;
  std::size_t done_ = 0;
  std::size_t planned_ = 0;

  // What the input brings.
  SysExCollector collector_;
  GatheredCounts counts_;
  std::size_t brokenAnswers_ = 0;      // cut programs and edit buffers
  std::optional<Millis> lastHeardAt_;  // the instrument's last message, whole or cut
};

}  // namespace instrument
