#include "midi/jack_client.h"

#include <rtmidi/RtMidi.h>

#if defined(SGRENUM_QUIET_JACK)
#include <jack/jack.h>

#include <cstring>
#include <string>

namespace midi {
namespace {

// RtMidi keeps what each back end needs behind two protected members; a member pointer
// taken through a class of our own reaches them without copying RtMidi's headers.
struct RtMidiApi : RtMidi {
  static constexpr MidiApi* RtMidi::*kApi = &RtMidiApi::rtapi_;
};
struct ApiData : MidiApi {
  static constexpr void* MidiApi::*kData = &ApiData::apiData_;
};

// RtMidi 5's data for a JACK client begins with two pointers: the client, then its port.
constexpr std::size_t kClientAt = 0;
constexpr std::size_t kPortAt = sizeof(void*);

bool knownLayout() { return RtMidi::getVersion().rfind("5.", 0) == 0; }

}  // namespace

bool takeOutOfJack(RtMidi& client) {
  if (!knownLayout()) return false;
  MidiApi* api = client.*RtMidiApi::kApi;
  if (api == nullptr || api->getCurrentApi() != RtMidi::UNIX_JACK) return false;
  if (api->*ApiData::kData == nullptr) return false;
  auto* data = static_cast<unsigned char*>(api->*ApiData::kData);
  void* field = nullptr;
  std::memcpy(&field, data + kClientAt, sizeof field);
  auto* jack = static_cast<jack_client_t*>(field);
  std::memcpy(&field, data + kPortAt, sizeof field);
  const auto* port = static_cast<const jack_port_t*>(field);
  if (jack == nullptr) return false;
  // A port that is not this client's says the data is laid out otherwise.
  if (port != nullptr && jack_port_is_mine(jack, port) == 0) return false;
  if (jack_deactivate(jack) != 0) return false;
  // RtMidi's closing unregisters only a port it still holds; the client's closing frees it.
  field = nullptr;
  std::memcpy(data + kPortAt, &field, sizeof field);
  return true;
}

}  // namespace midi
#else
namespace midi {
bool takeOutOfJack(RtMidi& /*client*/) { return false; }
}  // namespace midi
#endif
