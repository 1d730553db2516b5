#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/console.h"

namespace platform {

// Text mode would turn every "\n" into "\r\n"; the tool's output is the same bytes on
// every system.
void prepareStandardStreams() {
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

bool isTerminal(int descriptor) {
  auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace platform
