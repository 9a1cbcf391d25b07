#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vesk {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 into `out` without allocating, for hashing many short texts; false
// when the cryptography library refuses.
bool sha256Digest(std::string_view bytes, Sha256Digest& out);

}  // namespace vesk
