#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// Trims spaces, tabs and line breaks (ASCII white space) at both ends.
std::string_view trimWhitespace(std::string_view text);

std::vector<std::string_view> splitLines(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);

bool contains(std::string_view text, std::string_view part);

// Lower-cases A to Z only; other bytes are left as they are.
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowerAscii(std::string_view text);

// Comparisons that ignore the case of A to Z.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool containsIgnoringAsciiCase(std::string_view text, std::string_view part);

}  // namespace vesk
