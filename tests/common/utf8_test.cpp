#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vesk {
namespace {

#define FFFD "\xEF\xBF\xBD"  // U+FFFD

TEST(Utf8Test, SanitizeReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},                                                    // empty
      {"plain ASCII", "plain ASCII"},                              // untouched
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // 2-, 3-, 4-byte forms
      {"\xEF\xBF\xBD\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},  // U+FFFD and U+10FFFF are valid
      {"\x80", FFFD},                                                // lone continuation
      {"a\x80\xBF" "b", "a" FFFD FFFD "b"},                            // each stray continuation alone
      {"\xC3", FFFD},                                                // 2-byte form cut at the end
      {"\xE2\x82", FFFD},                                            // 3-byte form cut: one replacement
      {"\xE2\x82" "a", FFFD "a"},                                    // ...also before ASCII
      {"\xF0\x9F\x98", FFFD},                                        // 4-byte form cut: one replacement
      {"\xF0\x9F\x98\xE2\x82\xAC", FFFD "\xE2\x82\xAC"},             // cut form, then a valid one
      {"\xC0\x80", FFFD FFFD},                                         // overlong NUL: C0 never valid
      {"\xC1\xBF", FFFD FFFD},                                         // overlong: C1 never valid
      {"\xE0\x80\x80", FFFD FFFD FFFD},                                  // overlong 3-byte form
      {"\xF0\x80\x80\x80", FFFD FFFD FFFD FFFD},                           // overlong 4-byte form
      {"\xED\xA0\x80", FFFD FFFD FFFD},                                  // UTF-16 surrogate D800
      {"\xED\xBF\xBF", FFFD FFFD FFFD},                                  // UTF-16 surrogate DFFF
      {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},                           // above U+10FFFF
      {"\xF5\x80\x80\x80", FFFD FFFD FFFD FFFD},                           // F5 never valid
      {"\xFE\xFF", FFFD FFFD},                                         // FE, FF never valid
      // The Unicode Standard's own example (table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeUtf8(c.input), c.expected) << testing::PrintToString(c.input);
    // Valid exactly when nothing had to be replaced.
    EXPECT_EQ(isValidUtf8(c.input), c.input == c.expected) << testing::PrintToString(c.input);
    EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.input)));
  }
}

// UTF-16 code units of valid UTF-8: one per code point, two above U+FFFF.
std::size_t utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<std::uint8_t>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

TEST(Utf8Test, TruncateKeepsAtMostTheGivenUtf16Units) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::string a = "a";
  const auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string input;
    std::size_t maxUnits;
    std::string expected;
  };
  const Case cases[] = {
      {repeat(a, 200), 150, repeat(a, 150)},                              // long name cut
      {"short", 150, "short"},                                            // short name kept
      {repeat(a, 150), 150, repeat(a, 150)},                              // exactly at the limit
      {repeat("\xC3\xA9", 200), 150, repeat("\xC3\xA9", 150)},            // BMP counts one unit
      {repeat(a, 148) + emoji + "b", 150, repeat(a, 148) + emoji},        // pair ends at unit 150
      {repeat(a, 149) + emoji + "b", 150, repeat(a, 149) + FFFD},           // pair split at 150/151
      {repeat(a, 150) + emoji, 150, repeat(a, 150)},                      // pair starts after the cut
      {repeat(emoji, 3), 5, repeat(emoji, 2) + FFFD},                       // only emoji
      {"abc", 0, ""},                                                     // nothing fits
      {"ab\xFF" "cd", 4, "ab" FFFD "c"},                                    // invalid input cleaned first
  };
  for (const auto& c : cases) {
    const std::string result = truncateUtf16Units(c.input, c.maxUnits);
    EXPECT_EQ(result, c.expected) << c.input.size() << " bytes, limit " << c.maxUnits;
    EXPECT_LE(utf16Units(result), c.maxUnits);
    EXPECT_TRUE(isValidUtf8(result));
  }
}

TEST(Utf8Test, TrimUnicodeWhitespaceTrimsBothEnds) {
  struct Case {
    const char* what;
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"ascii spaces and breaks", " \t\r\nSafari\n ", "Safari"},
      {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80Mail\xE2\x80\xA8", "Mail"},
      {"inner white space stays", " Final Cut Pro ", "Final Cut Pro"},
      {"only white space", " \xC2\x85 ", ""},
      {"empty", "", ""},
      {"zero-width space is no white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimUnicodeWhitespace(c.text), c.want) << c.what;
  }
}

TEST(Utf8Test, TruncateGraphemesCutsUserPerceivedCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"ascii", "abcdef", 3, "abc"},
      {"shorter than the limit", "abc", 3, "abc"},
      // e + COMBINING ACUTE stays one character
      {"combining mark", "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 2, "e\xCC\x81" "e\xCC\x81"},
      // two regional indicators form one flag: FR DE IT
      {"flags", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9", 2,
       "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
      // man ZWJ woman ZWJ girl is one family, then "x"
      {"zwj sequence", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7x", 1,
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
      // thumbs up with a skin tone
      {"emoji modifier", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDz", 1, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
      // heart with the emoji variation selector
      {"variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F!", 1, "\xE2\x9D\xA4\xEF\xB8\x8F"},
      // decomposed Hangul syllable (L V T jamo)
      {"hangul jamo", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xABk", 1, "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},
      // CR LF is one character
      {"crlf", "a\r\nb", 2, "a\r\n"},
      // invalid bytes become U+FFFD first
      {"invalid", "a\xFF" "b", 2, "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncateGraphemes(c.text, c.max), c.want) << c.what;
  }
}

}  // namespace
}  // namespace vesk
