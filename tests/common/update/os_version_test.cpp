/*
 * Checks how a system version is obtained from os-release data, either as three numbers or as
 * nothing. The parser is tested on literal text first, then the source object on fixture folders
 * and on a temporary root that is filled step by step.
 */
#include "common/update/os_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "support/test_support.h"

namespace vesk {
namespace {

// A value must parse as a whole: a word, an empty part, a sign or a fourth part gives nothing, not
// the numbers read so far.
TEST(OsVersionTest, ReadsVersionIdOfOsRelease) {
  struct Case {
    std::string_view text;
    std::optional<OsVersionNumbers> version;
  };
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", OsVersionNumbers{12, 0, 0}},  // missing parts are 0
      {"VERSION_ID=22.04\n", OsVersionNumbers{22, 4, 0}},                              // bare value
      {"VERSION_ID='3.19.1'\n", OsVersionNumbers{3, 19, 1}},                           // single quotes
      {"VERSION_ID=1\nVERSION_ID=2.1\n", OsVersionNumbers{2, 1, 0}},                   // the last one counts
      {"NAME=Arch Linux\nBUILD_ID=rolling\n", std::nullopt},                           // none at all
      {"VERSION_ID=\"bookworm\"\n", std::nullopt},
      {"VERSION_ID=1.2.3.4\n", std::nullopt},                                          // more than three parts
      {"VERSION_ID=1..2\n", std::nullopt},
      {"VERSION_ID=-1.0\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text);
    EXPECT_EQ(osReleaseVersion(c.text), c.version);
  }
}

TEST(OsVersionTest, DistributionsAsTheyShipOsRelease) {
  // As numbers to compare with: Ubuntu's "24.04" is 24.4.0; Arch states none.
  EXPECT_EQ(OsReleaseVersionSource(test::fixturePath("linux/ubuntu2404")).runningVersion(),
            (OsVersionNumbers{24, 4, 0}));
  EXPECT_EQ(OsReleaseVersionSource(test::fixturePath("linux/arch_rolling")).runningVersion(), std::nullopt);
}

// The order of the writes matters. The fallback under usr/lib has to be seen giving 11 while it is
// alone; once etc/os-release exists too, its 12.5 takes precedence.
TEST(OsVersionTest, SourceReadsBelowItsRoot) {
  test::TemporaryFolder root;
  // A new source is built for each check, so the test does not depend on whether one source
  // rereads its files.
  EXPECT_EQ(OsReleaseVersionSource(root.path()).runningVersion(), std::nullopt);
  test::writeFile(root / "usr/lib/os-release", "VERSION_ID=11\n");
  EXPECT_EQ(OsReleaseVersionSource(root.path()).runningVersion(), (OsVersionNumbers{11, 0, 0}));
  test::writeFile(root / "etc/os-release", "VERSION_ID=\"12.5\"\n");
  EXPECT_EQ(OsReleaseVersionSource(root.path()).runningVersion(), (OsVersionNumbers{12, 5, 0}));
}

}  // namespace
}  // namespace vesk
