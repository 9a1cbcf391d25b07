#pragma once

#include <string>
#include <string_view>

namespace vesk {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// Bytes as lower-case hexadecimal, two digits each, no separators.
std::string lowerHex(std::string_view bytes);

}  // namespace vesk
