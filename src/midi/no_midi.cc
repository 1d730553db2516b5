#include "midi/system.h"

// A build without a MIDI library: the tool renumbers, and its MIDI options say so.
std::unique_ptr<midi::System> midi::systemMidi() { return nullptr; }

bool midi::leftOpenToTheEnd() { return false; }
