#pragma once

class RtMidi;

namespace midi {

/// Takes an RtMidi client of JACK out of the server's cycles before it is closed, its port
/// left to go with the client: JACK's library walks a client's list of ports on its own
/// thread whenever the server tells of new latencies (each change of connections), while
/// `jack_port_unregister`, which RtMidi calls as it closes a port, edits that list on the
/// caller's. The two met about once in two thousand closes here: the process crashed, and
/// a synchronous server it was a client of stalled. A client taken out first gets no such
/// news and unregisters nothing.
///
/// False, and nothing done, when the client is not on JACK or this RtMidi keeps its JACK
/// client otherwise than the version this was written against (5): it is closed as before.
bool takeOutOfJack(RtMidi& client);

}  // namespace midi
