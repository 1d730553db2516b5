#include <cstdlib>

#include "cli/talk.h"
#include "command/command.h"
#include "midi/system.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/local_time.h"

int main(int argc, char** argv) {
  platform::prepareStandardStreams();
  platform::DiskFileSystem disk;
  const std::unique_ptr<midi::System> midi = midi::systemMidi();
  TalkJob talk;
  if (midi) {
    talk = [&midi](const Options& options, platform::Console console, platform::FileSystem& files) {
      return runTalk(options, console, files, {*midi, platform::localMillisNow});
    };
  }
  const int status = runEntry(platform::commandLineWords(argc, argv),
                              {platform::standardOutput(), platform::standardError()}, disk, talk);
  // Everything is written (unbuffered) and closed; what a stopped MIDI system left open
  // is not torn down.
  if (midi::leftOpenToTheEnd()) std::_Exit(status);
  return status;
}
