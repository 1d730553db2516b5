#pragma once

#include <string_view>

namespace library {

/// The order in which the instrument numbers the instruments of a category: a number at
/// the start of both names compared by its value ("2. Harp" before "10. Cello"), then the
/// names byte by byte (upper case before lower, "02. X" before "2. X").
bool comesBefore(std::string_view first, std::string_view second);

}  // namespace library
