#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "instrument/driver.h"
#include "instrument/engine.h"
#include "instrument/originals.h"
#include "page/session.h"

// The page's talk with the instrument: the one job under way, the plan the owner was asked
// about, and the backup in hand. What the engine hands back goes to the page as it is,
// but for what came from the instrument, which becomes the open file here.

namespace page {

/// What the page asks before a send: why nothing can go (`problem`), else the question
/// and the notes on what the plan leaves out of the file.
struct Question {
  std::string problem;
  std::string question;
  std::string notes;
};

/// What a fetch or a recording brought, opened as the file kReceivedName, and its bytes.
struct Opened {
  ReceivedFile received;
  std::vector<std::uint8_t> bytes;
};

/// A fetch or a recording ended with nothing from the instrument: what the page says of
/// its open file, after the job's last line.
struct NothingArrived {
  std::string text;
};

/// A fetch ended with some places received and others not: the others, as the tool names
/// them, for the page to offer to fetch as they stand.
struct MissingPlaces {
  std::string places;
};

/// What the places held before the page first sent to them, when that is no longer the
/// last backup: as one file, to be saved.
struct OriginalsKept {
  std::vector<std::uint8_t> bytes;
  std::string name;
};

using PageAction = std::variant<instrument::Send, instrument::Status, instrument::Progress,
                                instrument::BackupReady, OriginalsKept, Opened, NothingArrived,
                                MissingPlaces, instrument::Finished>;

/// The kinds of job, as the page names them.
enum class Job { fetch, record, send, sendPaced, restore };

/// A job's settings as the page's controls give them.
struct JobRequest {
  Job job = Job::fetch;
  std::string bank;       // a fetch's: one of instrument::fetchableNames(), or places as
                          // the tool names them ("U1 P20-P128, U2")
  std::string pauseText;  // the pause field as typed
  bool cable = false;
  std::string portName;
  std::string inputName;  // the input's, when it is not the output's
  std::int64_t localMillis = 0;
};

class Conversation {
 public:
  explicit Conversation(Session& session) : session_(session) {}

  /// Makes the plan of a send of the open file's last output (every message with `all`)
  /// and the question for it; `paced` for one without backup or read-back.
  Question askToSend(bool all, bool paced, const std::string& portName);
  /// The same for putting back what the places held before the page first sent to them.
  Question askToRestore(const std::string& portName);

  /// Starts a job: a send or a restore with the plan last asked about. False when a job
  /// runs, there is no plan for it, or a fetch's text names no place.
  bool start(const JobRequest& request, instrument::Millis now);
  /// What happened, at the worker's time `now`: each through the one driver of every port.
  /// A MIDI event only delivers; the engine is woken by wake(), which the page calls behind
  /// the events it has passed on.
  void received(instrument::Millis now, instrument::Millis at, std::span<const std::uint8_t> bytes);
  void wake(instrument::Millis now);
  void stop(instrument::Millis now);
  /// The page handed the Send `id` to its port, to go out at `at`; or the port refused it.
  void handed(instrument::Millis now, std::uint64_t id, instrument::Millis at);
  void refused(instrument::Millis now, std::uint64_t id, const std::string& reason);
  void portLost(instrument::Millis now, instrument::PortSide side);

  /// The actions since the last call, in the order made: the Sends for the page to hand
  /// over (each confirmed with handed() or refused()) among what the job told. A backup is
  /// kept once it is among them: the page offers its link before it hands over any Send
  /// after it.
  std::vector<PageAction> takeActions();
  std::optional<instrument::Millis> nextWake() const;
  bool running() const { return engine_.has_value(); }
  /// Something to put back: what places held before the page first sent to them.
  bool hasBackup() const { return !originals_.empty(); }
  /// The pause a job uses for what the field holds.
  static instrument::Millis pauseFrom(const std::string& text) {
    return instrument::pauseFrom(text);
  }
  /// The owner's pause: none for an empty field, and a send then keeps to the instrument's
  /// pace alone (a paced send to the default pause).
  static std::optional<instrument::Millis> pauseChosen(const std::string& text) {
    if (text.find_first_not_of(" \t\n") == std::string::npos) return std::nullopt;
    return instrument::pauseFrom(text);
  }

 private:
  struct Backup {
    instrument::BackupReady ready;
    std::vector<instrument::Place> places;
  };
  // The page's port: the main thread hands each Send to Web MIDI and says how it went. The
  // Sends go among the job's events, in the order they were made.
  class PagePort final : public instrument::OutputPort {
   public:
    explicit PagePort(Conversation& conversation) : conversation_(conversation) {}
    instrument::HandOver send(const instrument::Send& send, instrument::Millis) override;

   private:
    Conversation& conversation_;
  };

  void deliver(instrument::Millis now, const instrument::EngineInput& input);
  instrument::Reply tell(const instrument::Event& event);
  void leaveOutReceived(std::span<const std::uint8_t> received);

  Session& session_;
  PagePort port_{*this};
  std::vector<PageAction> actions_;  // since the last takeActions(), in order
  std::optional<instrument::Engine> engine_;
  std::optional<instrument::Driver> driver_;
  Job job_ = Job::fetch;
  std::optional<instrument::Plan> asked_;
  bool askedPaced_ = false;
  bool askedRestore_ = false;
  std::optional<Backup> backup_;  // the last send's
  instrument::Originals originals_;
  std::map<std::uint64_t, instrument::Place> programSends_;  // the job's Sends of a program
  std::vector<instrument::Place> sending_;                   // the places of the send under way
  std::vector<instrument::Place> fetching_;  // the places of the fetch under way, not received
  bool broughtSomething_ = false;
};

}  // namespace page
