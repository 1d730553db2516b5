#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "instrument/exchange.h"
#include "instrument/midi_link.h"
#include "instrument/outbox.h"
#include "instrument/place.h"
#include "instrument/place_book.h"
#include "instrument/plan.h"
#include "instrument/settings.h"
#include "instrument/texts.h"

// The conversation with the instrument, without any I/O: one job at a time (fetch
// programs, record what the instrument sends, send a plan with a backup first and a
// read-back after, send a plan paced only, put a backup back). The engine takes events
// and the time, hands back the messages to send (polled, each confirmed or refused), the
// events of the job and the time it wants to be woken; it never reads a clock, waits,
// opens a port or a file. One driver (driver.h) runs it on every port.
//
// The calling order a driver keeps:
// - every call carries the driver's clock now, which never goes back;
// - after every call, it polls pollSend() until there is none, and confirms each Send it
//   gets with handed() or refuses it with refused(), at once or later: the engine makes
//   no other Send before it hears, and a job ends only once its last Send is confirmed or
//   refused; a Send neither confirmed nor refused by a stop() or portLost() was not
//   handed over;
// - it delivers every event it has queued (received(), portLost()) before a wake().

namespace instrument {

/// Unanswered requests in a row that end a bank's fetch.
inline constexpr std::size_t kUnansweredInARow = 3;
/// Requests for each place before a backup gives up.
inline constexpr unsigned kBackupTries = 3;
/// The rounds of resending what the read-back did not find, and the shortest pause of
/// each: twice the round before's, and never less than these, so that an instrument still
/// storing gets the time whatever the pause asked for.
inline constexpr std::array<Millis, 3> kShortestResendPauses = {200, 400, 800};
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
/// The backup is whole: what the places held before the send, in the plan's order.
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

/// The two directions of the port.
enum class PortSide { input, output };

class Engine {
 public:
  /// Requests `places`, one at a time; answers after the wait still count.
  static Engine fetch(const std::vector<Place>& places, Settings settings);
  /// Keeps the instrument's whole messages until stopped, or at `limit` bytes; the port in
  /// `settings` is the input.
  static Engine record(Settings settings, std::size_t limit = kRecordingLimit);
  /// Backs up the plan's places, sends, reads back and resends what was not stored.
  static Engine send(Plan plan, Settings settings);
  /// Sends the plan at the pace only: for an instrument whose answers cannot come back.
  static Engine sendPaced(Plan plan, Settings settings);
  /// Sends a backup's messages back, reads back and resends, without a backup of its own.
  static Engine restore(Plan plan, Settings settings);

  void start(Millis now);
  /// The bytes of one MIDI event, which arrived at `at`.
  void received(Millis now, Millis at, std::span<const std::uint8_t> bytes);
  /// The port took the Send `id`, to be delivered at `at`: what waits for it (an answer,
  /// the next message's pause) counts from then.
  void handed(Millis now, std::uint64_t id, Millis at);
  /// The port refused the Send `id`: it was not sent, and the job ends.
  void refused(Millis now, std::uint64_t id, const std::string& reason);
  /// The owner stops the job: nothing more is handed over.
  void stop(Millis now);
  /// A direction of the port went away: a job that needs it ends.
  void portLost(Millis now, PortSide side);
  /// The MIDI system under the port stopped, for this reason: the job ends.
  void systemStopped(Millis now, const std::string& reason);
  /// The time nextWake() asked for has come (or any later time).
  void wake(Millis now);

  /// The next message to hand to the port; none until the last one is confirmed or
  /// refused, or before it is due.
  std::optional<Send> pollSend();
  /// When to call wake(); none while the job waits only for events, or has ended.
  std::optional<Millis> nextWake() const { return wake_; }
  /// The events since the last call, in order.
  std::vector<Event> takeEvents();
  bool finished() const { return finished_; }

 private:
  // The jobs, as alternatives: each holds what only it needs.
  struct Fetching {
    // A bank's places are asked for in passes: all of them, then those that did not
    // answer, up to kBackupTries times each.
    std::size_t bankFirst = 0;
    std::vector<std::size_t> pass;
    std::size_t passAt = 0;
    bool bankGivenUp = false;
  };
  struct Recording {
    std::size_t limit = kRecordingLimit;
    std::vector<std::uint8_t> recorded;
  };
  struct Sending {
    enum class Kind { send, paced, restore };
    enum class Phase { backup, sending, verifying };
    Kind kind = Kind::send;
    Plan plan;
    Phase phase = Phase::sending;
    std::size_t backedUp = 0;        // the places the backup has
    std::size_t leftOut = 0;         // the places that hold their program already
    std::vector<std::size_t> queue;  // the messages of this round
    std::size_t queued = 0;
    std::vector<std::size_t> readQueue;  // the places read back this round
    std::size_t read = 0;
    unsigned round = 0;
    Millis roundPause = 0;
    std::vector<bool> sentOnce;
    std::size_t sentCount = 0;
    /// The read-back requests made, with the time each went out: an instrument that
    /// answers none of the last few has stopped answering.
    std::vector<std::pair<std::size_t, Millis>> readBackRequests;

    bool backingUp() const { return kind == Kind::send && phase == Phase::backup; }
    bool firstRound() const {
      return kind == Kind::paced || (phase == Phase::sending && round == 0);
    }
    std::string stoppedText(const PlaceBook& book) const;
    std::string failedText(const std::string& reason, const PlaceBook& book) const;
  };
  using Job = std::variant<Fetching, Recording, Sending>;

  Engine(Job job, PlaceBook book, Settings settings);
  static Engine sending(Sending::Kind kind, Plan plan, Settings settings);

  void advance(bool woken = false);
  void handedOver(const Outgoing& outgoing, Millis at);
  bool nextStep();
  bool nextFetchStep(Fetching& fetching);
  void startPass(Fetching& fetching);
  std::size_t unansweredInARow(const Fetching& fetching) const;
  std::size_t bankEnd(std::size_t place) const;
  bool nextBackupStep(Sending& sending);
  std::size_t leaveOutUnchanged(Sending& sending);
  bool nextSendingStep(Sending& sending);
  bool nextReadBackStep(Sending& sending);
  void endRound(Sending& sending);
  bool awaitedAnswered() const;
  void answerCame();
  void answerLate();
  std::size_t silentReadBacks(const Sending& sending) const;

  void takeMessages(Millis at);
  void keepRecorded(Recording& recording, std::span<const std::uint8_t> message);
  void keepAnswer(std::size_t place, std::span<const std::uint8_t> message, Millis at);
  std::size_t limit() const;
  void tick(std::size_t steps = 1);
  void plan(std::size_t steps);
  void say(std::string text);

  void finish(Outcome outcome, std::string text);
  void finishFetch(bool stopped, const std::string& failure = {});
  void finishRecording(const std::string& reason = {});
  void finishVerified();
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

  // What the job tells.
  std::vector<Event> events_;
  std::string lastStatus_;
  std::optional<Progress> lastProgress_;
  std::size_t done_ = 0;
  std::size_t planned_ = 0;

  // What the input brings.
  SysExCollector collector_;
  GatheredCounts counts_;
  std::size_t brokenAnswers_ = 0;  // cut programs and edit buffers
};

}  // namespace instrument
