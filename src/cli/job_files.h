#pragma once

// The files of a job: the new file a fetch fills and the backup a send keeps, each created
// before the job and removed unless it is filled whole; and the file a send reads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/signals.h"
#include "platform/failure.h"
#include "platform/file.h"

namespace cli {

/// A file created new before the job, filled once what it holds is whole, and removed when
/// it never is: as soon as the job ends, before the MIDI clients close (which may be slow),
/// or by a second signal before the process ends.
class NewFile {
 public:
  NewFile(platform::FileSystem& files, std::string name) : files_(files), name_(std::move(name)) {}
  ~NewFile() { removeIfUnfinished(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void removeIfUnfinished();
  std::optional<platform::Failure> create();
  /// Creates the file under its name, or, when something has that name, under the first of
  /// "NAME-2.syx", "NAME-3.syx"… that nothing has: each is created exclusively.
  std::optional<platform::Failure> createFirstFree();
  /// Writes `bytes` and closes the file once they are on the disk.
  std::optional<platform::Failure> fill(const std::vector<std::uint8_t>& bytes);
  const std::string& name() const { return name_; }

 private:
  void disarm();

  Unfinished* unfinished_ = nullptr;
  platform::FileSystem& files_;
  std::string name_;
  std::unique_ptr<platform::Output> output_;
  bool filled_ = false;
};

/// The whole of the file `name`.
platform::Result<std::vector<std::uint8_t>> readWhole(platform::FileSystem& files,
                                                      const std::string& name);

/// A failure's message as one line or more, "\n" at its end.
std::string failureLine(const platform::Failure& failure);

}  // namespace cli
