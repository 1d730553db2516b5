#include "cli/talk.h"

// A build without a MIDI library: the tool renumbers, and the talk's options say there is
// no MIDI.
TalkJob systemTalk() { return {}; }

bool talkLeftClientsOpen() { return false; }
