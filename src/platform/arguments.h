#pragma once

#include <string>
#include <vector>

namespace platform {

/// The command-line words, the program name first, as UTF-8 on every system.
std::vector<std::string> commandLineWords(int argc, char** argv);

}  // namespace platform
