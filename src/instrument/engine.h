#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "instrument/midi_link.h"
#include "instrument/place.h"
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

/// How long a request waits for its answer.
inline constexpr Millis kAnswerWaitMs = 2000;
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

/// Hand `bytes` to the port, to be delivered at `at` (or as soon after as the driver can),
/// then confirm it with handed(), or say that the port refused it. It counts as sent once
/// confirmed, from the time of delivery the driver confirms.
struct Send {
  std::vector<std::uint8_t> bytes;
  Millis at = 0;
  std::uint64_t id = 0;  // counts from 0 in each job
};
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
  static Engine fetch(std::vector<Place> places, Settings settings);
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
  enum class Job { fetch, record, send, sendPaced, restore };
  enum class Phase { backup, sending, verifying };
  struct Answer {
    std::vector<std::uint8_t> bytes;
    Millis at = 0;
  };
  struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::optional<std::size_t> request;  // the place a request asks for; none for a message
    std::size_t message = 0;             // the plan's message otherwise
  };
  struct Handed {
    Millis at = 0;
    std::size_t length = 0;
    std::uint64_t id = 0;  // the Send that carried it
  };

  Engine(Job job, Settings settings);
  static Engine withPlan(Job job, Plan plan, Settings settings);

  void advance(bool woken = false);
  bool readyWhenDue();
  void handedOver(const Outgoing& outgoing, Millis at, std::uint64_t id);
  Millis answerWait(std::size_t place) const;
  bool nextStep();
  bool nextFetchStep();
  void startPass();
  bool nextBackupStep();
  std::size_t leaveOutUnchanged();
  bool nextSendingStep();
  bool nextReadBackStep();
  void answerCame();
  void answerLate();
  void endRound();

  void takeMessages(Millis at);
  void keepRecorded(std::span<const std::uint8_t> message);
  void keepAnswer(std::size_t place, std::span<const std::uint8_t> message, Millis at);
  void setVerified(std::size_t place, bool verified);
  bool verifiedNow(std::size_t place) const { return verified_[place]; }
  void noteReadBack(std::size_t place, Millis at);
  bool awaitedAnswered() const;
  std::size_t unansweredInARow() const;
  std::size_t silentReadBacks() const;
  std::size_t bankEnd(std::size_t place) const;
  Millis nextDue(Millis pause) const;
  Millis gapAfterLast(Millis pause) const;
  void tick(std::size_t steps = 1);
  void plan(std::size_t steps);
  void say(std::string text);

  void finish(Outcome outcome, std::string text);
  void finishFetch(bool stopped, const std::string& failure = {});
  void finishRecording(const std::string& reason = {});
  void finishVerified();
  void endWithFailure(const std::string& reason);
  std::string stoppedText() const;
  std::size_t verifiedCount() const { return verifiedCount_; }
  std::string notReadBack() const;
  std::vector<std::uint8_t> receivedFile() const;

  Job job_;
  Settings settings_;
  Plan plan_;
  std::vector<Place> places_;
  std::map<Place, std::size_t> indexOf_;

  Millis now_ = 0;
  Millis startedAt_ = 0;
  bool started_ = false;
  bool finished_ = false;
  std::vector<Event> events_;
  std::optional<Millis> wake_;
  std::string lastStatus_;
  std::optional<Progress> lastProgress_;

  SysExCollector collector_;
  GatheredCounts counts_;
  std::size_t brokenAnswers_ = 0;  // cut programs and edit buffers
  std::size_t limit_ = kRecordingLimit;
  std::vector<std::uint8_t> recorded_;

  std::vector<std::optional<Answer>> answers_;  // the latest answer of each place
  std::vector<std::optional<Answer>> backup_;   // its answer during the backup
  std::vector<std::optional<Millis>> lastDelivery_;
  /// The first read-back request of each place: only an answer after it reads back what the
  /// place holds since it was sent (a doubled or late answer of the backup may come after
  /// the delivery and tell of what the place held before).
  std::vector<std::optional<Millis>> readBackAsked_;
  /// Read back with its program after its last delivery: kept until it is delivered again.
  std::vector<bool> verified_;
  std::size_t verifiedCount_ = 0;
  std::vector<std::size_t> messageOf_;  // the plan's message for each place

  std::optional<Outgoing> outgoing_;          // the next message or request
  std::optional<Send> ready_;                 // made of it when due, for pollSend()
  std::optional<std::uint64_t> outstanding_;  // polled, neither confirmed nor refused yet
  std::optional<Handed> lastMessage_;
  std::optional<std::size_t> lastMessagePlace_;
  std::optional<std::size_t> awaited_;
  Millis awaitedSince_ = 0;
  Millis deadline_ = 0;
  std::uint64_t nextSendId_ = 0;
  std::vector<Millis> askedAt_;  // when each place was first asked for, or -1

  std::size_t cursor_ = 0;  // the next place of a backup
  unsigned tries_ = 0;
  // A fetch asks for a bank's places in passes: all of them, then those that did not
  // answer, up to kBackupTries times each.
  std::size_t bankFirst_ = 0;
  std::vector<std::size_t> pass_;
  std::size_t passAt_ = 0;
  bool bankGivenUp_ = false;
  std::vector<unsigned> fetchTries_;
  /// The read-back requests made, with the time each went out: an instrument that
  /// answers none of the last few has stopped answering.
  std::vector<std::pair<std::size_t, Millis>> readBackRequests_;
  Phase phase_ = Phase::sending;
  std::vector<std::size_t> queue_;  // the messages of this round
  std::size_t queued_ = 0;
  std::vector<std::size_t> readQueue_;  // the places read back this round
  std::size_t read_ = 0;
  unsigned round_ = 0;
  Millis roundPause_ = 0;
  std::vector<bool> sentOnce_;
  std::size_t sentCount_ = 0;
  std::size_t done_ = 0;
  std::size_t planned_ = 0;
};

}  // namespace instrument
