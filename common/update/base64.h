#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Standard base64 (RFC 4648 alphabet with "+" and "/"), padded with "=" to a
// multiple of four characters.
std::string encodeBase64(std::string_view bytes);

// The strict inverse: the length must be a multiple of four, padding is
// required and may only end the text, and any other character (white
// space, line breaks, the URL-safe alphabet) makes the whole text invalid.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace vesk
