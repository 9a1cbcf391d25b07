/*
 * Fixes what the reporting flags leave in the preferences store: a device is kept as its UUID in
 * upper case, an enrollment token as the hex of its SHA-256. Flags are marked through
 * ReportingFlags and then checked both by its queries and in the raw map of an in-memory store. A
 * mark or clear call gives a false result when it succeeded, so EXPECT_FALSE around one means that
 * the write worked. The last test repeats a mark on a file store and reads it back through a
 * second store object.
 */
#include "app/reporting/reporting_flags.h"

#include <gtest/gtest.h>

#include "common/digest.h"
#include "support/memory_preferences.h"
#include "support/test_support.h"

namespace vesk {
namespace {

// Lower case here but upper case in the expected store, so a flag that kept the parsed spelling
// would fail.
const Uuid kDevice = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const Uuid kOtherDevice = *Uuid::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
constexpr const char* kToken = "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";

TEST(ReportingFlagsTest, UsesTheFixedKeys) {
  // The keys are spelled out because a changed key would no longer find the values stored under
  // the old one.
  EXPECT_EQ(ReportingFlags::confirmedKey, "reportingConfirmedDevice");
  EXPECT_EQ(ReportingFlags::authenticationKey, "reportingRejectedDevice");
  EXPECT_EQ(ReportingFlags::attemptedKey, "reportingAttemptedEnrollment");
}

TEST(ReportingFlagsTest, TokenFingerprintIsTheSha256OfTheText) {
  // SHA-256 of "abc" (FIPS 180-2, appendix B.1).
  EXPECT_EQ(tokenFingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The token's hex digits are hashed as characters; they are not decoded to bytes first.
  EXPECT_EQ(tokenFingerprint(kToken), sha256Hex(kToken));
  // The same token text in two files is the same spent token.
  EXPECT_EQ(tokenFingerprint(std::string(kToken)), tokenFingerprint(kToken));
}

TEST(ReportingFlagsTest, WritesDevicesAsUpperCaseText) {
  test::MemoryPreferences preferences;
  ReportingFlags flags(preferences);
  EXPECT_FALSE(flags.markConfirmed(kDevice));
  EXPECT_FALSE(flags.markRejected(kDevice));
  EXPECT_FALSE(flags.markAttempted(kToken));
  // Comparing the whole map also catches a stray extra entry.
  EXPECT_EQ(preferences.values, (std::map<std::string, std::string, std::less<>>{
                                    {"reportingConfirmedDevice", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                    {"reportingRejectedDevice", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                    {"reportingAttemptedEnrollment", sha256Hex(kToken)},
                                }));
}

TEST(ReportingFlagsTest, ComparesExactly) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool matches;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, false},
      {"same device", "0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      // Differs only in letter case: not the same text.
      {"lower case", "0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"other device", kOtherDevice.upperText(), false},
      {"with a space", "0F8FAD5B-D9CB-469F-A165-70867728950E ", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    test::MemoryPreferences preferences;
    if (c.stored) {
      // Written past the mark calls, which would store the upper-case form and could not produce
      // the odd spellings above.
      preferences.values[std::string(ReportingFlags::confirmedKey)] = *c.stored;
      preferences.values[std::string(ReportingFlags::authenticationKey)] = *c.stored;
    }
    const ReportingFlags flags(preferences);
    EXPECT_EQ(flags.isConfirmed(kDevice), c.matches) << c.name;
    EXPECT_EQ(flags.isRejected(kDevice), c.matches) << c.name;
  }
}

TEST(ReportingFlagsTest, ANewDeviceIsNeitherConfirmedNorRejected) {
  test::MemoryPreferences preferences;
  ReportingFlags flags(preferences);
  ASSERT_FALSE(flags.markConfirmed(kDevice));
  ASSERT_FALSE(flags.markRejected(kDevice));
  // A flag matches one device, so a device with a new UUID starts unmarked without any clearing.
  EXPECT_FALSE(flags.isConfirmed(kOtherDevice));
  EXPECT_FALSE(flags.isRejected(kOtherDevice));

  EXPECT_FALSE(flags.clearRejected());
  EXPECT_FALSE(flags.isRejected(kDevice));
  EXPECT_TRUE(flags.isConfirmed(kDevice));  // never removed
}

TEST(ReportingFlagsTest, RemembersTheSpentTokenByFingerprintOnly) {
  test::MemoryPreferences preferences;
  ReportingFlags flags(preferences);
  EXPECT_FALSE(flags.attemptedFingerprint());
  EXPECT_FALSE(flags.wasAttempted(kToken));

  ASSERT_FALSE(flags.markAttempted(kToken));
  EXPECT_EQ(flags.attemptedFingerprint(), sha256Hex(kToken));
  EXPECT_TRUE(flags.wasAttempted(kToken));
  EXPECT_FALSE(flags.wasAttempted(std::string(kToken).substr(1)));
  // A substring search, so the token is also found inside a longer value.
  for (const auto& [key, value] : preferences.values) EXPECT_EQ(value.find(kToken), std::string::npos) << key;
}

TEST(ReportingFlagsTest, WorkOnTheFileStore) {
  test::TemporaryFolder temp;
  FilePreferencesStore store(temp / "VeskMonitoring" / "preferences.json");
  ASSERT_FALSE(ReportingFlags(store).markConfirmed(kDevice));
  // A second write under an unrelated key must leave the first one in place.
  ASSERT_FALSE(store.setString("reportingComputerName", "Studio"));

  // A fresh object on the same path has to get its values from the file, not from the first
  // store's memory.
  FilePreferencesStore reopened(store.file());
  EXPECT_TRUE(ReportingFlags(reopened).isConfirmed(kDevice));
  EXPECT_EQ(reopened.string("reportingComputerName"), "Studio");
}

}  // namespace
}  // namespace vesk
