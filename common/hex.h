#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

enum class HexLetters { lowerOnly, eitherCase };

// The value of one hexadecimal digit; -1 for anything else.
inline int hexDigitValue(char c, HexLetters letters) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (letters == HexLetters::eitherCase && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes as lower-case hexadecimal, two digits each, no separators.
std::string lowerHex(std::string_view bytes);

// Exactly two lower-case hexadecimal digits per byte of `out`, high digit
// first, and nothing else; false (and `out` unspecified) otherwise.
bool decodeLowerHex(std::string_view text, std::span<std::uint8_t> out);

}  // namespace vesk
