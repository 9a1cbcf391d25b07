#include "common/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace vesk {
namespace {

TEST(HexTest, DigitValues) {
  EXPECT_EQ(hexDigitValue('0', HexLetters::lowerOnly), 0);
  EXPECT_EQ(hexDigitValue('f', HexLetters::lowerOnly), 15);
  EXPECT_EQ(hexDigitValue('F', HexLetters::lowerOnly), -1);
  EXPECT_EQ(hexDigitValue('F', HexLetters::eitherCase), 15);
  for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) {
    EXPECT_EQ(hexDigitValue(c, HexLetters::eitherCase), -1) << static_cast<int>(c);
  }
}

TEST(HexTest, DecodeLowerHexTakesExactlyTwoLowerCaseDigitsPerByte) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"00ff7a10", true},
      {"00FF7a10", false},   // upper case
      {"00ff7a1", false},    // one digit short
      {"00ff7a100", false},  // one digit over
      {"00ff7a1g", false},   // not a digit
      {"00ff 7a1", false},   // space
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 4> bytes{};
    EXPECT_EQ(decodeLowerHex(c.text, bytes), c.accepted) << c.text;
  }
  std::array<std::uint8_t, 4> bytes{};
  ASSERT_TRUE(decodeLowerHex("00ff7a10", bytes));
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{0x00, 0xff, 0x7a, 0x10}));
  EXPECT_EQ(lowerHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())), "00ff7a10");
}

}  // namespace
}  // namespace vesk
