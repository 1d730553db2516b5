#include "cli/ports.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "command/exit_status.h"

namespace cli {
namespace {

std::string directionText(midi::Direction direction) {
  return direction == midi::Direction::input ? "input " : "output";
}

// A port's line: its name cleaned before the text holding it is split into lines.
std::string portLine(const midi::Port& port) {
  return directionText(port.direction) + " " + port.backEnd + " " + cleanedName(port.name) + "\n";
}

struct Found {
  std::vector<midi::Port> ports;
  std::vector<std::string> tried;
  std::string stopped;  // why a back end's system did not answer, when one did not
};

// The ports of the back end asked for, or of the first that opens and has ports: a device
// bridged from one back end to the other is seen once.
Found findPorts(midi::System& system, const std::string& asked) {
  Found found;
  const std::vector<std::string> all = system.backEnds();
  for (const std::string& backEnd : all) {
    if (!asked.empty() && backEnd != asked) continue;
    found.tried.push_back(backEnd);
    platform::Result<std::vector<midi::Port>> ports = system.ports(backEnd);
    if (!ports.ok() && ports.failure().message == midi::kJackStopped) {
      found.stopped = midi::kJackStopped;
      return found;
    }
    if (ports.ok() && !ports.value().empty()) {
      found.ports = std::move(ports.value());
      return found;
    }
  }
  if (!asked.empty() && found.tried.empty()) found.tried.push_back(asked);
  return found;
}

std::string triedText(const Found& found) { return listedWords(found.tried, "and"); }

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

// The device a port belongs to, as its name tells, ignoring case: on JACK a port is
// "client:port", and a program with ports of both directions may have two clients, JACK
// naming the second "client-01".
std::string deviceOf(const std::string& name) {
  std::string device = lowered(name.substr(0, name.rfind(':')));
  const std::size_t size = device.size();
  if (size > 3 && device[size - 3] == '-' &&
      std::isdigit(static_cast<unsigned char>(device[size - 2])) &&
      std::isdigit(static_cast<unsigned char>(device[size - 1]))) {
    device.resize(size - 3);
  }
  return device;
}

std::vector<const midi::Port*> portsOf(const Found& found, midi::Direction direction) {
  std::vector<const midi::Port*> ports;
  for (const midi::Port& port : found.ports) {
    if (port.direction == direction) ports.push_back(&port);
  }
  return ports;
}

// The port of `direction` `wanted` names: the one whose name it is, ignoring case, or the
// only one whose name contains it; none for no port or several.
const midi::Port* portByName(const Found& found, midi::Direction direction,
                             const std::string& wanted,
                             std::vector<const midi::Port*>* containing) {
  const std::string part = lowered(wanted);
  std::vector<const midi::Port*> matching;
  for (const midi::Port* port : portsOf(found, direction)) {
    const std::string name = lowered(port->name);
    if (name == part) return port;
    if (name.find(part) != std::string::npos) matching.push_back(port);
  }
  if (containing != nullptr) *containing = matching;
  return matching.size() == 1 ? matching.front() : nullptr;
}

// The port of `direction` for `wanted`: by its name (portByName); or, when `wanted` is the
// whole name of a port of the other direction, the one port of `direction` of that port's
// device (JACK names a device's input and output apart by their ends).
const midi::Port* portFor(const Found& found, midi::Direction direction, const std::string& wanted,
                          std::vector<const midi::Port*>* containing = nullptr) {
  if (const midi::Port* port = portByName(found, direction, wanted, containing)) return port;
  const midi::Direction other =
      direction == midi::Direction::input ? midi::Direction::output : midi::Direction::input;
  const midi::Port* named = nullptr;
  for (const midi::Port* port : portsOf(found, other)) {
    if (lowered(port->name) == lowered(wanted)) named = port;
  }
  if (named == nullptr) return nullptr;
  const midi::Port* partner = nullptr;
  for (const midi::Port* port : portsOf(found, direction)) {
    if (deviceOf(port->name) != deviceOf(named->name)) continue;
    if (partner != nullptr) return nullptr;
    partner = port;
  }
  return partner;
}

// The port of `direction` whose name contains `wanted`, ignoring case; one whose name is
// `wanted` wins over those that only contain it, and the whole name of a port of the other
// direction names its device's. Else the ERROR text, the names that would pick one, and
// the ports.
platform::Result<midi::Port> portNamed(const Found& found, midi::Direction direction,
                                       const std::string& wanted, bool outputOnly) {
  std::vector<const midi::Port*> containing;
  if (const midi::Port* port = portFor(found, direction, wanted, &containing)) return *port;
  const std::string kind = direction == midi::Direction::input ? "input" : "output";
  const std::string shownWanted = cleanedName(wanted);
  std::string text;
  if (containing.empty()) {
    text = "ERROR: No MIDI " + kind + "'s name contains \"" + shownWanted + "\".";
  } else {
    text = "ERROR: " + std::to_string(containing.size()) + " MIDI " + kind + "s' names contain \"" +
           shownWanted + "\"; name one of them";
    // The names of those that a -port picks, with their other direction when it is needed.
    std::vector<std::string> working;
    for (const midi::Port* port : containing) {
      const bool both = outputOnly || portFor(found, midi::Direction::input, port->name) != nullptr;
      if (both && portFor(found, midi::Direction::output, port->name) != nullptr) {
        working.push_back("\"" + cleanedName(port->name) + "\"");
      }
    }
    text += working.empty() ? "." : ": " + listedWords(working, "or") + ".";
  }
  if (found.ports.empty()) {
    text += " There are no MIDI ports (tried " + triedText(found) + ").\n";
  } else {
    text += " The MIDI ports:\n";
    for (const midi::Port& port : found.ports) text += "    " + portLine(port);
  }
  return platform::Failure{platform::Channel::standardError, text};
}

}  // namespace

std::string cleanedName(std::string_view name) {
  std::string cleaned;
  for (std::size_t index = 0; index < name.size(); ++index) {
    const auto byte = static_cast<unsigned char>(name[index]);
    const bool c1 = byte == 0xC2 && index + 1 < name.size() &&
                    static_cast<unsigned char>(name[index + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[index + 1]) <= 0x9F;
    if (c1) ++index;
    cleaned += c1 || byte < 0x20 || byte == 0x7F ? '?' : name[index];
  }
  return cleaned;
}

platform::Result<Chosen> choosePorts(const Options& options, midi::System& system,
                                     bool outputOnly) {
  const Found found = findPorts(system, options.midi.name);
  if (!found.stopped.empty()) {
    return platform::fatal("ERROR: The MIDI port could not be opened: " + found.stopped);
  }
  platform::Result<midi::Port> output =
      portNamed(found, midi::Direction::output, options.port, outputOnly);
  if (!output.ok()) return output.failure();
  Chosen chosen{std::nullopt, output.value(), cleanedName(output.value().name)};
  if (!outputOnly) {
    platform::Result<midi::Port> named =
        portNamed(found, midi::Direction::input, options.port, outputOnly);
    if (!named.ok()) return named.failure();
    chosen.input = named.value();
  }
  return chosen;
}

platform::Result<std::unique_ptr<midi::Connection>> openChosen(const Chosen& chosen,
                                                               midi::System& system,
                                                               midi::Inbox& inbox) {
  platform::Result<std::unique_ptr<midi::Connection>> connection =
      system.open(chosen.output.backEnd, chosen.input, chosen.output, inbox);
  if (!connection.ok()) {
    return platform::fatal("ERROR: The MIDI port could not be opened: " +
                           cleanedName(connection.failure().message));
  }
  return connection;
}

int listPorts(const Options& options, platform::Console console, midi::System& system) {
  const Found found = findPorts(system, options.midi.name);
  if (!found.stopped.empty()) {
    console.err.write("ERROR: The MIDI ports could not be listed: " + found.stopped + "\n");
    return kExitFailure;
  }
  if (found.ports.empty()) {
    console.err.write("NOTE: No MIDI inputs or outputs found (tried " + triedText(found) + ").\n");
    return kExitUnchanged;
  }
  if (!options.quiet) {
    for (const midi::Port& port : found.ports) console.out.write(portLine(port));
  }
  return kExitSuccess;
}

}  // namespace cli
