// Preloaded into sgrenum by the end-to-end tests (LD_PRELOAD): when the process ends, it
// writes where descriptors 0, 1 and 2 lead to the file named by $SGRENUM_DESCRIPTOR_REPORT,
// one line each ("0 /dev/null", "1 /tmp/.../got.out", "2 closed"), read from /proc.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((destructor)) void reportDescriptors() {
  const char* reportName = std::getenv("SGRENUM_DESCRIPTOR_REPORT");
  if (reportName == nullptr) return;
  std::FILE* report = std::fopen(reportName, "w");
  if (report == nullptr) return;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0) {
      std::fprintf(report, "%d closed\n", descriptor);
    } else {
      target[length] = '\0';
      std::fprintf(report, "%d %s\n", descriptor, target);
    }
  }
  std::fclose(report);
}

}  // namespace
