#include "common/update/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vesk {
namespace {

TEST(Base64Test, DecodesOnlyStrictPaddedStandardText) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;  // nothing: refused
  };
  const Case cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"Zm9vYg==", std::string("foob")},
      {"+/+/", std::string("\xfb\xff\xbf")},  // the standard alphabet's last two
      {"Zg", std::nullopt},                   // padding missing
      {"Zm8", std::nullopt},
      {"Zg=", std::nullopt},                  // padding incomplete
      {"Zg===", std::nullopt},
      {"Z===", std::nullopt},                 // three padding characters
      {"====", std::nullopt},
      {"Zg==Zm8=", std::nullopt},             // padding inside the text
      {"Z=g=", std::nullopt},
      {"-_-_", std::nullopt},                 // URL-safe alphabet
      {"Zm9v\n", std::nullopt},               // line break
      {" Zm9v", std::nullopt},                // white space
      {"Zm 9v", std::nullopt},
      {"Zm9v*", std::nullopt},
      {"Zm9\xc3\xa9", std::nullopt},          // non-ASCII
      {"Zm9=", std::nullopt},                 // bits left over after "fo" are not zero
      {"Zh==", std::nullopt},                 // ... after "f"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(decodeBase64(c.text), c.bytes);
  }
}

TEST(Base64Test, EncodesWithPaddingAndRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const auto bytes = all.substr(0, length);
    const auto text = encodeBase64(bytes);
    EXPECT_EQ(text.size() % 4, 0U);
    EXPECT_EQ(decodeBase64(text), bytes);
  }
  EXPECT_EQ(encodeBase64("fo"), "Zm8=");
  EXPECT_EQ(encodeBase64("f"), "Zg==");
}

}  // namespace
}  // namespace vesk
