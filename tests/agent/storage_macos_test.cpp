// The macOS startup-disk source: diskutil property lists recorded on Macs,
// the exact invocation, and the statvfs stand-in for the volume capacities.
#include <gtest/gtest.h>

#include "agent/storage_capacity.h"
#include "agent/storage_macos.h"
#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

const std::vector<std::string> kDiskutilArguments = {"info", "-plist", "/"};

TEST(DiskutilSmartStatus, ReadsRecordedPropertyLists) {
  struct Case {
    const char* fixture;
    std::optional<std::string> want;
  } cases[] = {
      {"macos/diskutil/info_root_apfs_internal_verified.plist", "Verified"},
      // the same document in the binary encoding
      {"macos/diskutil/info_root_apfs_internal_verified.converted.bplist", "Verified"},
      {"macos/diskutil/info_external_usb_hfs_not_supported.plist", "Not Supported"},
      // diskutil's error document has no SMARTStatus
      {"macos/diskutil/info_error_could_not_find_disk.plist", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diskutilSmartStatus(test::readFixture(c.fixture)), c.want) << c.fixture;
  }
}

TEST(DiskutilSmartStatus, RefusesWhatIsNoUsableDictionary) {
  const std::string xml = test::readFixture("macos/diskutil/info_root_apfs_internal_verified.plist");
  const std::string binary = test::readFixture("macos/diskutil/info_root_apfs_internal_verified.converted.bplist");
  struct Case {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"empty output", ""},
      {"plain text", "Could not find disk: /\n"},
      {"binary junk", std::string("\x00\xff\x13\x37garbage\x00", 12)},
      {"truncated XML", xml.substr(0, xml.size() / 2)},
      {"truncated binary", binary.substr(0, binary.size() / 2)},
      {"top level is an array",
       R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array><string>Verified</string></array></plist>)"},
      {"member is not a string",
       R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>SMARTStatus</key><true/></dict></plist>)"},
  };
  for (const auto& c : cases) EXPECT_EQ(diskutilSmartStatus(c.bytes), std::nullopt) << c.why;
}

TEST(MacosStorageSource, RunsDiskutilAndJudgesItsExit) {
  const std::string verified = test::readFixture("macos/diskutil/info_root_apfs_internal_verified.plist");
  struct Case {
    const char* why;
    std::optional<ToolResult> result;  // nothing: diskutil missing
    std::optional<std::string> want;
  } cases[] = {
      {"verified", ToolResult{true, 0, verified}, "Verified"},
      {"binary output", ToolResult{true, 0, test::readFixture("macos/diskutil/info_root_apfs_internal_verified.converted.bplist")},
       "Verified"},
      {"non-zero exit despite a good document", ToolResult{true, 1, verified}, std::nullopt},
      {"missing tool", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    test::FakeToolRunner tools;
    if (c.result) tools.add("/usr/sbin/diskutil", kDiskutilArguments, *c.result);
    Paths paths;
    const auto source = makeMacosStorageSource(paths, tools);
    EXPECT_EQ(source->smartStatusText(), c.want) << c.why;
    ASSERT_EQ(tools.calls().size(), 1u);
    EXPECT_EQ(tools.calls()[0], (test::FakeToolRunner::Invocation{"/usr/sbin/diskutil", kDiskutilArguments}));
  }
}

TEST(MacosStorageSource, ToolPathFollowsToolRoot) {
  test::TemporaryFolder folder;
  test::FakeToolRunner tools;
  Paths paths;
  paths.toolRoot = folder.path();
  MacosStorageSource(paths, tools).smartStatusText();
  ASSERT_EQ(tools.calls().size(), 1u);
  EXPECT_EQ(tools.calls()[0].first, (folder.path() / "usr/sbin/diskutil").string());
}

TEST(VolumeCapacity, BothFiguresOfAnExistingVolume) {
  test::TemporaryFolder folder;
  const auto capacity = volumeCapacity(folder.path());
  ASSERT_TRUE(capacity);
  ASSERT_TRUE(capacity->availableBytes && capacity->totalBytes);
  EXPECT_GT(*capacity->totalBytes, 0u);
  EXPECT_LE(*capacity->availableBytes, *capacity->totalBytes);

  EXPECT_EQ(volumeCapacity(folder / "does-not-exist"), std::nullopt);
}

TEST(MacosStorageSource, CapacityOfTheRootBelowPathsRoot) {
  test::TemporaryFolder folder;
  test::FakeToolRunner tools;
  Paths paths;
  paths.root = folder / "missing";
  EXPECT_EQ(MacosStorageSource(paths, tools).startupVolumeCapacity(), std::nullopt);
  paths.root = folder.path();
  EXPECT_TRUE(MacosStorageSource(paths, tools).startupVolumeCapacity());
}

}  // namespace
}  // namespace vesk
