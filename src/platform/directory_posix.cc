#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/system_files.h"

namespace platform {
namespace {

struct FolderCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

enum class Kind { file, folder, other };

// What an entry is: from the folder's own record where the file system keeps it there (a
// library holds many thousands of files), else from the entry itself (`path`, made only
// then), a link followed.
template <typename PathOf>
Kind kindOf(const dirent& entry, const PathOf& path) {
#ifdef DT_UNKNOWN
  if (entry.d_type == DT_REG) return Kind::file;
  if (entry.d_type == DT_DIR) return Kind::folder;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return Kind::other;
#else
  (void)entry;
#endif
  struct stat status;
  if (::stat(path().c_str(), &status) != 0) return Kind::other;  // a dangling link is no file
  if (S_ISDIR(status.st_mode)) return Kind::folder;
  return S_ISREG(status.st_mode) ? Kind::file : Kind::other;
}

}  // namespace

std::optional<Failure> addFolderFiles(const std::string& folder, const std::string& relative,
                                      unsigned depth, PathList& paths) {
  std::unique_ptr<DIR, FolderCloser> entries(::opendir(folder.c_str()));
  if (!entries) return fileFailure("open", folder, errno);
  bool empty = true;
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    empty = false;
    auto path = [&] { return joinedPath(folder, std::string(name)); };
    Kind kind = kindOf(*entry, path);
    if (kind == Kind::folder) {
      if (depth == 0) continue;
      if (std::optional<Failure> failure =
              addFolderFiles(path(), joinedPath(relative, std::string(name)), depth - 1, paths))
        return failure;
    } else if (kind == Kind::file) {
      paths.add(relative, name);
    }
  }
  if (empty && !relative.empty()) paths.add(relative, "");
  return std::nullopt;
}

}  // namespace platform
