#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

// Whole numbers found inside tool output. Both read digits only, never a
// sign, and give nothing when the digits exceed int64.

// Digits only, the whole text.
std::optional<std::int64_t> digitsAsInt64(std::string_view digits);
// The first run of digits in the text.
std::optional<std::int64_t> firstInteger(std::string_view text);
// The digits after the first `"key"` followed by optional white space, "="
// and optional white space.
std::optional<std::int64_t> quotedKeyInteger(std::string_view text, std::string_view key);

}  // namespace vesk
