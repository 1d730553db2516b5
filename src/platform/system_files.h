#pragma once

// What the file layers below the interfaces share, each system's in its own *_posix.cc or
// *_win32.cc: private to src/platform/, which nothing above includes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/path_list.h"

namespace platform {

/// The fatal failure of a file operation, with its file error text: the operation, the file
/// name as typed, and the system's message for `error` (an errno value), e.g.
/// "open x.syx: No such file or directory".
Failure fileFailure(std::string_view operation, std::string_view name, int error);

/// Closes a descriptor, ignoring the result.
void closeQuietly(int descriptor);

/// One write request, repeated when a signal interrupts it: the count of bytes written,
/// or -1 with errno set.
long writeOnce(int descriptor, std::span<const std::uint8_t> bytes);

/// "folder/name", or just "name" when `folder` is "" (the walk's root itself).
std::string joinedPath(const std::string& folder, const std::string& name);

/// Adds the files of `folder` (`relative` to the walk's root, "" for the root itself) to
/// `paths`, and those of its folders down to `depth` more; a folder that holds nothing as
/// its path and a "/".
std::optional<Failure> addFolderFiles(const std::string& folder, const std::string& relative,
                                      unsigned depth, PathList& paths);

/// listFiles() on the disk. A folder deeper than
/// `depth` is not entered, so that a link that leads back up ends the walk too.
Result<PathList> listDiskFiles(const std::string& root, unsigned depth);

/// remove() on the disk.
std::optional<Failure> removeDiskFile(const std::string& name);
/// exists() on the disk.
bool diskNameExists(const std::string& name);

}  // namespace platform
