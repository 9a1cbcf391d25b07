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

// Decodes the code point at byte `i` of valid UTF-8 and moves `i` past it.
char32_t nextCodePoint(std::string_view validUtf8, std::size_t& i);

// White space and line breaks as Unicode counts them (White_Space).
bool isUnicodeWhitespace(char32_t cp);

// Trims Unicode white space and line breaks at both ends of valid UTF-8.
std::string_view trimUnicodeWhitespace(std::string_view utf8);

// Keeps the first `maxCharacters` user-perceived characters of a UTF-8 text
// (invalid bytes replaced first). A grapheme approximation: a base character
// keeps its combining marks, variation selectors, emoji modifiers and tags,
// a zero-width joiner keeps the character after it, regional indicators pair
// up and CR LF stays together.
std::string truncateGraphemes(std::string_view utf8, std::size_t maxCharacters);

}  // namespace vesk
