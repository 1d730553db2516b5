// Preloaded into sgrenum by the end-to-end tests (LD_PRELOAD): close() of the file whose
// path ends in $SGRENUM_FAIL_CLOSE really closes it, then reports EIO, as a file system
// that loses data at close may. No real fault of that kind can be made on a test machine.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isTarget(int descriptor) {
  const char* target = std::getenv("SGRENUM_FAIL_CLOSE");
  if (target == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char path[4096];
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  std::size_t targetLength = std::strlen(target);
  return static_cast<std::size_t>(length) >= targetLength &&
         std::strcmp(path + length - targetLength, target) == 0;
}

}  // namespace

extern "C" int close(int descriptor) {
  using Close = int (*)(int);
  static Close realClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  bool fail = isTarget(descriptor);
  int result = realClose(descriptor);
  if (!fail) return result;
  errno = EIO;
  return -1;
}
