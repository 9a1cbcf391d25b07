// The Linux startup-disk source: the disk under "/" in recorded sysfs trees,
// smartctl's JSON from real disks, and a sanity run on this machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include "agent/storage_linux.h"
#include "support/fake_tool_runner.h"
#include "support/test_support.h"
#include "tests/agent/linux_fixture_paths.h"

namespace vesk {
namespace {

using test::fixtureRoot;
using test::rootedAt;

using linux_storage::smartctlVerdict;
using linux_storage::wholeDiskName;

TEST(LinuxWholeDisk, FollowsPartitionsAndStacks) {
  struct Case {
    const char* tree;
    unsigned major, minor;
    std::optional<std::string> want;
  } cases[] = {
      // this VM: "/" straight on the virtio disk
      {"storage_virtio_root", 254, 0, "vda"},
      // a partition gives its disk
      {"storage_nvme_partition_root", 259, 2, "nvme0n1"},
      // LVM inside LUKS on a partition: dm-1 -> dm-0 -> sda3 -> sda
      {"storage_luks_lvm_root", 253, 1, "sda"},
      {"storage_luks_lvm_root", 253, 0, "sda"},
      // RAID 1: the first member in name order
      {"storage_md_raid1_root", 9, 0, "sda"},
      // a device sysfs does not know
      {"storage_virtio_root", 8, 0, std::nullopt},
      {"no_such_tree", 254, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wholeDiskName(fixtureRoot(c.tree), c.major, c.minor), c.want) << c.tree << " " << c.major;
  }
}

TEST(LinuxWholeDisk, StopsOnSlaveLoops) {
  test::TemporaryFolder root;
  std::filesystem::create_directories(root / "sys/devices/virtual/block/dm-0/slaves");
  std::filesystem::create_directories(root / "sys/dev/block");
  std::filesystem::create_directory_symlink("../../dm-0", root / "sys/devices/virtual/block/dm-0/slaves/dm-0");
  std::filesystem::create_directory_symlink("../../devices/virtual/block/dm-0", root / "sys/dev/block/253:0");
  Paths paths;
  paths.root = root.path();
  EXPECT_EQ(wholeDiskName(paths, 253, 0), std::nullopt);
}

TEST(SmartctlVerdict, RecordedOutputs) {
  struct Case {
    const char* fixture;
    int exitStatus;  // as the tool returned it
    std::optional<std::string> want;
  } cases[] = {
      {"health_scsi_passed.json", 0, "Verified"},
      {"all_nvme_samsung970_passed.json", 0, "Verified"},
      // DISK FAILING plus attribute and log bits: 8|16|64|128
      {"all_ata_usb_jmicron_failing_trimmed.json", 216, "Failing"},
      // this VM: smartctl cannot talk to a virtio disk
      {"health_virtio_unable_to_detect_device_type.json", 1, "Not Supported"},
      // could not open the disk: no verdict at all
      {"health_container_operation_not_permitted.json", 2, std::nullopt},
      {"health_nonroot_permission_denied.json", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string json = test::readFixture(std::string("linux/smartctl/") + c.fixture);
    EXPECT_EQ(smartctlVerdict(json, c.exitStatus), c.want) << c.fixture;
  }
}

TEST(SmartctlVerdict, JudgesStatusAndBitsNotZeroExit) {
  const std::string head = R"({"json_format_version":[1,0],"smartctl":{"exit_status":0})";
  const std::string failing = test::readFixture("linux/smartctl/all_ata_usb_jmicron_failing_trimmed.json");
  struct Case {
    const char* why;
    std::string json;
    int exitStatus;
    std::optional<std::string> want;
  } cases[] = {
      {"a SMART command failed, the verdict still passed", head + R"(,"smart_status":{"passed":true}})", 4, "Verified"},
      {"past attribute threshold is no failure", head + R"(,"smart_status":{"passed":true}})", 32, "Verified"},
      {"NVMe critical warning", head + R"(,"smart_status":{"passed":false,"nvme":{"value":4}}})", 8, "Failing"},
      {"NVMe warning even beside passed", head + R"(,"smart_status":{"passed":true,"nvme":{"value":1}}})", 0, "Failing"},
      {"failing bit without a status block", head + "}", 8, "Failing"},
      {"7.3+ unsupported device", head + R"(,"smart_support":{"available":false,"enabled":false}})", 4, "Not Supported"},
      {"older unsupported device: nothing at all", head + "}", 0, "Not Supported"},
      {"open failed outranks the rest", head + "}", 2 | 4, std::nullopt},
      {"passed of another type", head + R"(,"smart_status":{"passed":"yes"}})", 0, "Not Supported"},
      {"not smartctl's JSON", R"({"smart_status":{"passed":true}})", 0, std::nullopt},
      {"top level array", "[1,2]", 0, std::nullopt},
      {"truncated", failing.substr(0, failing.size() / 2), 216, std::nullopt},
      {"empty", "", 0, std::nullopt},
      {"binary junk", std::string("\x00\xff\xfe{", 4), 0, std::nullopt},
      {"plain text of older smartctl", "smartctl 6.6 2016-05-31 r4324\nSMART overall-health: PASSED\n", 0, std::nullopt},
      {"invalid UTF-8 inside a string", head + ",\"model_name\":\"WDC\xff\",\"smart_status\":{\"passed\":true}}", 0,
       "Verified"},
  };
  for (const auto& c : cases) EXPECT_EQ(smartctlVerdict(c.json, c.exitStatus), c.want) << c.why;
}

// The disk under "/" of the machine the tests run on.
std::optional<std::string> thisMachinesRootDisk() {
  struct stat root{};
  if (::stat("/", &root) != 0) return std::nullopt;
  return wholeDiskName(Paths{}, major(root.st_dev), minor(root.st_dev));
}

TEST(LinuxStorageSource, RunsSmartctlOnTheRootDisk) {
  const auto disk = thisMachinesRootDisk();
  if (!disk) GTEST_SKIP() << "\"/\" is on no block device here (overlay or tmpfs root)";
  const std::vector<std::string> arguments = {"-H", "-j", "/dev/" + *disk};
  const std::string passed = test::readFixture("linux/smartctl/health_scsi_passed.json");
  struct Case {
    const char* why;
    std::optional<ToolResult> result;  // nothing: smartmontools not installed
    std::optional<std::string> want;
  } cases[] = {
      {"passed", ToolResult{true, 0, passed}, "Verified"},
      {"passed with a failed SMART command", ToolResult{true, 4, passed}, "Verified"},
      {"no permission", ToolResult{true, 2, test::readFixture("linux/smartctl/health_nonroot_permission_denied.json")},
       std::nullopt},
      {"smartctl missing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    test::FakeToolRunner tools;
    if (c.result) tools.add("/usr/sbin/smartctl", arguments, *c.result);
    const auto source = makeLinuxStorageSource(Paths{}, tools);
    EXPECT_EQ(source->smartStatusText(), c.want) << c.why;
    ASSERT_EQ(tools.calls().size(), 1u);
    EXPECT_EQ(tools.calls()[0], (test::FakeToolRunner::Invocation{"/usr/sbin/smartctl", arguments}));
  }
}

TEST(LinuxStorageSource, NoDiskNoSmartctl) {
  // A root whose sysfs knows no block devices: smartctl is never asked.
  test::TemporaryFolder root;
  Paths paths;
  paths.root = root.path();
  test::FakeToolRunner tools;
  EXPECT_EQ(LinuxStorageSource(paths, tools).smartStatusText(), std::nullopt);
  EXPECT_TRUE(tools.calls().empty());

  paths.root = root / "missing";
  EXPECT_EQ(LinuxStorageSource(paths, tools).startupVolumeCapacity(), std::nullopt);
}

TEST(LinuxStorageSource, ThisMachineCapacityMatchesStatvfs) {
  test::FakeToolRunner tools;
  const auto capacity = LinuxStorageSource(Paths{}, tools).startupVolumeCapacity();
  ASSERT_TRUE(capacity);
  ASSERT_TRUE(capacity->availableBytes && capacity->totalBytes);
  struct statvfs info{};
  ASSERT_EQ(::statvfs("/", &info), 0);
  EXPECT_EQ(*capacity->totalBytes, static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize);
  EXPECT_GT(*capacity->totalBytes, 0u);
  EXPECT_LE(*capacity->availableBytes, *capacity->totalBytes);
}

TEST(LinuxStorageSource, ThisMachineSmartShape) {
  // Shape only: whatever this machine's disk and rights, one of the mapped
  // verdicts or none.
  PosixToolRunner tools;
  const auto text = LinuxStorageSource(Paths{}, tools).smartStatusText();
  if (text) {
    EXPECT_TRUE(*text == "Verified" || *text == "Failing" || *text == "Not Supported") << *text;
  }
}

}  // namespace
}  // namespace vesk
