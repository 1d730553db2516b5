#include <cstdlib>

#include "cli/talk.h"
#include "command/command.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/disk_files.h"

int main(int argc, char** argv) {
  platform::prepareStandardStreams();
  platform::DiskFileSystem disk;
  const TalkJob talk = systemTalk();
  const int status = runEntry(platform::commandLineWords(argc, argv),
                              {platform::standardOutput(), platform::standardError()}, disk, talk);
  // Everything is written (unbuffered) and closed; what a stopped MIDI system left open
  // is not torn down.
  if (talkLeftClientsOpen()) std::_Exit(status);
  return status;
}
