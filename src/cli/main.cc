#include "cli/entry.h"
#include "platform/arguments.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  platform::prepareStandardStreams();
  return runEntry(platform::commandLineWords(argc, argv),
                  {platform::standardOutput(), platform::standardError()});
}
