// Checks midi::takeOutOfJack against the RtMidi it is built with, on a running JACK
// server: an RtMidi output and input of JACK, connected to each other, are taken out of
// the server's cycles. Both calls say so; each port is still there, connected to nothing,
// and stays through RtMidi's closePort (the port is no longer RtMidi's to unregister); once
// RtMidi frees its clients, the ports are gone with them. Prints "ok", or what failed.
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "midi/jack_client.h"

namespace {

int failures = 0;
void check(bool holds, const char* what) {
  if (holds) return;
  std::printf("FAIL: %s\n", what);
  ++failures;
}

bool connected(jack_client_t* look, const std::string& port) {
  const jack_port_t* found = jack_port_by_name(look, port.c_str());
  return found != nullptr && jack_port_connected(found) > 0;
}
bool there(jack_client_t* look, const std::string& port) {
  return jack_port_by_name(look, port.c_str()) != nullptr;
}

}  // namespace

int main() {
  jack_status_t status{};
  jack_client_t* look = jack_client_open("leave-look", JackNoStartServer, &status);
  if (look == nullptr) {
    std::puts("FAIL: no JACK server");
    return 1;
  }
  auto out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "leave-out");
  auto in = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "leave-in");
  out->openVirtualPort("out");
  in->openVirtualPort("in");
  const std::string outPort = "leave-out:out";
  const std::string inPort = "leave-in:in";
  check(jack_connect(look, outPort.c_str(), inPort.c_str()) == 0, "the two ports connect");
  check(connected(look, outPort) && connected(look, inPort), "the ports are connected");

  check(midi::takeOutOfJack(*in), "the input is taken out");
  check(midi::takeOutOfJack(*out), "the output is taken out");
  check(!connected(look, outPort) && !connected(look, inPort), "the ports connect nothing");
  in->closePort();
  out->closePort();
  check(there(look, outPort) && there(look, inPort), "the ports stay through closePort");

  out.reset();
  in.reset();
  check(!there(look, outPort) && !there(look, inPort), "the ports go with their clients");
  jack_client_close(look);
  if (failures == 0) std::puts("ok");
  return failures == 0 ? 0 : 1;
}
