#pragma once

// Conversions between UTF-8, the tool's text everywhere, and the UTF-16 of Windows calls.

#include <string>
#include <string_view>

namespace platform {

std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);

}  // namespace platform
