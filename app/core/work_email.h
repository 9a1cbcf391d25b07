#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// The longest address the setup form sends, in UTF-8 bytes.
inline constexpr std::size_t kMaxWorkEmailBytes = 254;

// The address the setup form sends for what the user typed: white space
// around it trimmed; nothing when it is not a plausible address (exactly
// one "@", something before it, a "." after it, at most 254 bytes, no
// white space inside). The server decides whether it really is one.
std::optional<std::string> validWorkEmail(std::string_view typed);

}  // namespace vesk
