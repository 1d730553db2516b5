#pragma once

// The instrument's MIDI ports: listed by the MIDI layer, named by part of their names, and
// shown with their names cleaned of what could steer a terminal or forge a line.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command/options.h"
#include "midi/system.h"
#include "platform/failure.h"
#include "platform/output_stream.h"

namespace cli {

/// A name the MIDI system gave (or one asked for by it), as any stream shows it: each
/// control character (0x00-0x1F, 0x7F, and U+0080-U+009F in UTF-8) becomes "?", so that a
/// line break in a name cannot forge a line in a pipe or a file either.
std::string cleanedName(std::string_view name);

/// The ports -port names, chosen from those listed: the output, and the input unless
/// `outputOnly`.
struct Chosen {
  std::optional<midi::Port> input;
  midi::Port output;
  std::string portName;  // the output's, as the texts name it
};

/// The ports -port names among those of the back end -midi asks for; else the ERROR lines
/// of why none or several, with the ports there are.
platform::Result<Chosen> choosePorts(const Options& options, midi::System& system, bool outputOnly);

/// The chosen ports opened, their input's messages into `inbox`.
platform::Result<std::unique_ptr<midi::Connection>> openChosen(const Chosen& chosen,
                                                               midi::System& system,
                                                               midi::Inbox& inbox);

/// -ports: lists the ports of the back end asked for. Returns the exit status.
int listPorts(const Options& options, platform::Console console, midi::System& system);

}  // namespace cli
