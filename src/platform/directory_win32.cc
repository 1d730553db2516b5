/*
 * Walks a folder tree depth first through the C runtime's wide-character search calls. One
 * PathList is shared by the whole recursion, which adds paths relative to the root.
 */
#include <io.h>

#include <cerrno>
#include <cwchar>

#include "platform/system_files.h"
#include "platform/utf16.h"

namespace platform {

std::optional<Failure> addFolderFiles(const std::string& folder, const std::string& relative,
                                      unsigned depth, PathList& paths) {
  _wfinddata64_t entry;
  intptr_t search = ::_wfindfirst64(utf8ToWide(folder + "/*").c_str(), &entry);
  if (search == -1) return fileFailure("open", folder, errno);
  std::optional<Failure> failure;
  bool empty = true;
  do {
    if (std::wcscmp(entry.name, L".") == 0 || std::wcscmp(entry.name, L"..") == 0) continue;
    empty = false;
    const std::string name = wideToUtf8(entry.name);
    const std::string inside = joinedPath(relative, name);
    if ((entry.attrib & _A_SUBDIR) == 0) {
      paths.add(inside);
    } else if (depth > 0) {
      // The failure is kept, not returned here, so that the loop ends and this level's search
      // handle is closed first.
      failure = addFolderFiles(joinedPath(folder, name), inside, depth - 1, paths);
    }
  } while (!failure && ::_wfindnext64(search, &entry) == 0);
  ::_findclose(search);
  // A folder whose subfolders were only skipped for depth is not empty.
  if (!failure && empty && !relative.empty()) paths.add(relative, "");
  return failure;
}

}  // namespace platform
