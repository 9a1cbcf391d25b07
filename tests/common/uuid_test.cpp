#include "common/uuid.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace vesk {
namespace {

TEST(UuidTest, ParsesCanonicalTextInEitherCase) {
  const Uuid expected{{0x6F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x49, 0x78, 0x88, 0x77, 0x66, 0x55, 0x44,
                       0x33, 0x22, 0x11}};
  const char* const cases[] = {
      "6F1E2D3C-4B5A-4978-8877-665544332211",  // upper case
      "6f1e2d3c-4b5a-4978-8877-665544332211",  // lower case
      "6f1E2d3C-4B5a-4978-8877-665544332211",  // mixed
  };
  for (const char* text : cases) {
    const auto uuid = Uuid::parse(text);
    ASSERT_TRUE(uuid) << text;
    EXPECT_EQ(*uuid, expected);
  }
  EXPECT_EQ(expected.upperText(), "6F1E2D3C-4B5A-4978-8877-665544332211");
  EXPECT_EQ(expected.lowerText(), "6f1e2d3c-4b5a-4978-8877-665544332211");
}

TEST(UuidTest, RejectsEverythingButTheCanonicalForm) {
  const char* const cases[] = {
      "",                                        // empty
      "6F1E2D3C-4B5A-4978-8877-66554433221",     // one digit short
      "6F1E2D3C-4B5A-4978-8877-6655443322110",   // one digit too many
      "6F1E2D3C4B5A49788877665544332211",        // no hyphens
      "6F1E2D3C-4B5A4-978-8877-665544332211",    // hyphen moved
      "6F1E2D3C-4B5A-4978-8877_665544332211",    // wrong separator
      "6F1E2D3G-4B5A-4978-8877-665544332211",    // not hexadecimal
      "{6F1E2D3C-4B5A-4978-8877-665544332211}",  // braces
      " 6F1E2D3C-4B5A-4978-8877-66554433221",    // leading space
      "6F1E2D3C-4B5A-4978-8877-+65544332211",    // sign inside a group
  };
  for (const char* text : cases) {
    EXPECT_FALSE(Uuid::parse(text)) << text;
  }
}

TEST(UuidTest, RandomSetsVersionFourAndTheVariant) {
  struct Case {
    std::uint8_t byte;
    const char* expected;
  };
  const Case cases[] = {
      {0xFF, "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"},  // bits cleared where needed
      {0x00, "00000000-0000-4000-8000-000000000000"},  // bits set where needed
  };
  for (const auto& c : cases) {
    test::CountingRandom random({.first = c.byte, .step = 0});
    const auto uuid = Uuid::random(random);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->upperText(), c.expected);
  }

  test::CountingRandom broken;
  broken.fails = true;
  EXPECT_FALSE(Uuid::random(broken));

  SystemRandom system;
  const auto first = Uuid::random(system), second = Uuid::random(system);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->upperText()[14], '4');
}

}  // namespace
}  // namespace vesk
