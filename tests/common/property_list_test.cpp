#include "common/property_list.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

using namespace std::string_literals;

// An XML dictionary, and a binary one whose UTF-16 string holds a NUL:
// {"CFBundleVersion": "1\u00002\u00e9"}.
const std::string kXml =
    R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
    R"(<key>CFBundleShortVersionString</key><string>1.4.0</string><key>CFBundleIdentifier</key><integer>7</integer>)"
    R"(</dict></plist>)";
const std::string kBinaryWithNul =
    "bplist00\xd1\x01\x02\x5f\x10\x0f" "CFBundleVersion" "\x64\x00\x31\x00\x00\x00\x32\x00\xe9"
    "\x08\x0b\x1d\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x26"s;

TEST(PropertyListTest, StringMembersAreReadWholeFromEitherEncoding) {
  struct Case {
    const std::string* bytes;
    const char* key;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {&kXml, "CFBundleShortVersionString", "1.4.0"},
      {&kXml, "CFBundleIdentifier", std::nullopt},  // not a string
      {&kXml, "CFBundleVersion", std::nullopt},     // missing
      {&kBinaryWithNul, "CFBundleVersion", "1\0002\xc3\xa9"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto dictionary = parsePropertyListDictionary(*c.bytes, 4096);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(stringMember(dictionary.get(), c.key), c.expected);
  }
}

TEST(PropertyListTest, RefusesWhatIsNotADictionaryWithinTheLimit) {
  EXPECT_FALSE(parsePropertyListDictionary("", 4096));
  EXPECT_FALSE(parsePropertyListDictionary("not a property list", 4096));
  EXPECT_FALSE(parsePropertyListDictionary(R"(<plist version="1.0"><string>x</string></plist>)", 4096));
  EXPECT_FALSE(parsePropertyListDictionary(kXml, kXml.size() - 1));
}

}  // namespace
}  // namespace vesk
