#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vesk {

using Sha256Code = std::array<std::uint8_t, 32>;

// HMAC-SHA256 (RFC 2104) of `message` under `key`; nothing when the
// cryptography library refuses.
std::optional<Sha256Code> hmacSha256(std::span<const std::uint8_t> key, std::string_view message);

}  // namespace vesk
