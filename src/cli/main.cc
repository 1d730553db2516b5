#include "cli/entry.h"
#include "midi/system.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/local_time.h"

int main(int argc, char** argv) {
  platform::prepareStandardStreams();
  platform::DiskFileSystem disk;
  const std::unique_ptr<midi::System> midi = midi::systemMidi();
  TalkContext talk;
  talk.midi = midi.get();
  talk.localMillis = platform::localMillisNow;
  return runEntry(platform::commandLineWords(argc, argv),
                  {platform::standardOutput(), platform::standardError()}, disk, talk);
}
