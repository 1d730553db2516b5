/*
 * Creates a job's output file up front and removes it again unless it is filled completely. A
 * successful create or createFirstFree must come before fill; until fill succeeds, output_ and the
 * armed unfinished_ entry mark the file for removal. Reading goes the other way, collecting a file
 * in memory in chunks.
 */
#include "cli/job_files.h"

#include <cstddef>

namespace cli {
namespace {

// The numbered names a default backup name tries after its own, within one second.
constexpr int kMostNumberedNames = 99;

}  // namespace

// Disarms first, so the signal path no longer holds a name being removed here, and drops the
// output before the removal. With output_ empty, a second call, such as the destructor's, does
// nothing.
void NewFile::removeIfUnfinished() {
  if (!output_ || filled_) return;
  disarm();
  output_.reset();
  (void)files_.remove(name_);
}

std::optional<platform::Failure> NewFile::create() {
  platform::Result<std::unique_ptr<platform::Output>> created = files_.createNew(name_);
  if (!created.ok()) return created.failure();
  output_ = std::move(created.value());
  unfinished_ = keepUnfinished(name_);
  return std::nullopt;
}

std::optional<platform::Failure> NewFile::createFirstFree() {
  const std::string first = name_;
  const std::size_t dot = first.rfind(".syx");
  const std::string stem = dot == std::string::npos ? first : first.substr(0, dot);
  const std::string ending = dot == std::string::npos ? "" : first.substr(dot);
  for (int number = 2;; ++number) {
    std::optional<platform::Failure> failure = create();
    // Only a taken name leads to another try; other failures return at once. "a.syx" is followed
    // by "a-2.syx" and so on to "a-99.syx", and name_ keeps the last name tried.
    if (!failure || !files_.exists(name_) || number > kMostNumberedNames) return failure;
    name_ = stem;
    name_.append("-").append(std::to_string(number)).append(ending);
  }
}

std::optional<platform::Failure> NewFile::fill(const std::vector<std::uint8_t>& bytes) {
  platform::WriteResult written = output_->writeAll(bytes);
  if (written.error) return platform::fatal(*written.error);
  // The backup is kept, and the send may write, only once it is on the disk.
  if (std::optional<platform::Failure> synced = output_->flushToDisk()) return synced;
  if (std::optional<platform::Failure> closed = output_->close()) return closed;
  // Set only after write, sync and close all succeed; an earlier return leaves the file to be
  // removed.
  filled_ = true;
  disarm();
  return std::nullopt;
}

void NewFile::disarm() {
  if (unfinished_ != nullptr) unfinished_->armed = false;
  unfinished_ = nullptr;
}

platform::Result<std::vector<std::uint8_t>> readWhole(platform::FileSystem& files,
                                                      const std::string& name) {
  platform::Result<std::unique_ptr<platform::Input>> opened = files.openForReading(name);
  if (!opened.ok()) return opened.failure();
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    platform::Result<std::size_t> read = opened.value()->read(buffer);
    if (!read.ok()) return read.failure();
    // A read of zero bytes is the end; a short read just continues the loop.
    if (read.value() == 0) return bytes;
    bytes.insert(bytes.end(), buffer.begin(),
                 buffer.begin() + static_cast<std::ptrdiff_t>(read.value()));
  }
}

std::string failureLine(const platform::Failure& failure) {
  std::string text = failure.message;
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

}  // namespace cli
