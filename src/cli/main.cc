#include "cli/entry.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  platform::prepareStandardStreams();
  platform::DiskFileSystem disk;
  return runEntry(platform::commandLineWords(argc, argv),
                  {platform::standardOutput(), platform::standardError()}, disk);
}
