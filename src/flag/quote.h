#pragma once

#include <string>
#include <string_view>

namespace flag {

/// `text` in double quotes, with backslash escapes for the quote, the backslash and every
/// character that is not printable: \a \b \f \n \r \t \v for those controls, \xNN for the
/// other ASCII controls, DEL and each byte that is not part of valid UTF-8, \uNNNN or
/// \UNNNNNNNN for other non-printable code points. Printable characters, non-ASCII ones
/// included, are kept as they are.
std::string quote(std::string_view text);

/// True for letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t codePoint);

}  // namespace flag
