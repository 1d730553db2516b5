#include "library/name_order.h"

#include <cstddef>

namespace library {
namespace {

bool isDigit(char character) { return character >= '0' && character <= '9'; }

// The digits a name starts with; empty when it starts with something else.
std::string_view leadingNumber(std::string_view name) {
  std::size_t length = 0;
  while (length < name.size() && isDigit(name[length])) ++length;
  return name.substr(0, length);
}

// Compares two runs of digits by their value, of any length: negative, zero or positive.
int compareValues(std::string_view first, std::string_view second) {
  auto withoutZeros = [](std::string_view digits) {
    std::size_t zeros = 0;
    while (zeros < digits.size() && digits[zeros] == '0') ++zeros;
    return digits.substr(zeros);
  };
  first = withoutZeros(first);
  second = withoutZeros(second);
  if (first.size() != second.size()) return first.size() < second.size() ? -1 : 1;
  return first.compare(second);
}

// Names compared as unsigned bytes, as the instrument does: as std::char_traits<char>
// compares them.
bool bytesBefore(std::string_view first, std::string_view second) { return first < second; }

}  // namespace

bool comesBefore(std::string_view first, std::string_view second) {
  std::string_view firstNumber = leadingNumber(first);
  std::string_view secondNumber = leadingNumber(second);
  if (!firstNumber.empty() && !secondNumber.empty()) {
    int byValue = compareValues(firstNumber, secondNumber);
    if (byValue != 0) return byValue < 0;
  }
  return bytesBefore(first, second);
}

}  // namespace library
