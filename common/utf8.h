#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// Decodes bytes as UTF-8, replacing every maximal ill-formed subsequence with
// U+FFFD (the Unicode "best practice" for conversion), so the result is always
// valid UTF-8 whatever a tool, file or argument handed us.
std::string sanitizeUtf8(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// Keeps the first `maxUnits` UTF-16 code units of a valid UTF-8 text. When the
// cut splits a surrogate pair, the orphaned half becomes U+FFFD, so the result
// never exceeds `maxUnits` units.
std::string truncateUtf16Units(std::string_view utf8, std::size_t maxUnits);

}  // namespace vesk
