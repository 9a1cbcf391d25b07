// The Linux disk-encryption source: mountinfo parsing, dm uuid types and
// device chains on recorded sysfs trees, and a sanity run on this machine.
#include "agent/filevault_linux.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tests/agent/linux_fixture_paths.h"

namespace vesk {
namespace {

using test::fixtureRoot;
using test::rootedAt;

TEST(MountinfoParser, FindsTheRootMount) {
  struct Case {
    std::string text;
    std::optional<RootMount> want;
  } cases[] = {
      {test::readFixture("linux/rootfs_plain_virtio/proc/self/mountinfo"), RootMount{254, 0, "/dev/vda"}},
      // optional fields before the separator
      {test::readFixture("linux/rootfs_lvm_in_luks/proc/self/mountinfo"),
       RootMount{254, 1, "/dev/mapper/debian--vg-root"}},
      // a btrfs subvolume: anonymous device, the source still names the mapping
      {test::readFixture("linux/rootfs_btrfs_luks/proc/self/mountinfo"),
       RootMount{0, 35, "/dev/mapper/luks-3f6c2b1e-8a41-4d2e-9b7c-1d2e3f4a5b6c"}},
      {test::readFixture("linux/rootfs_overlay_container/proc/self/mountinfo"), RootMount{0, 52, "overlay"}},
      // a later mount on "/" hides the earlier one
      {"1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:40 / / rw - tmpfs tmpfs rw\n", RootMount{0, 40, "tmpfs"}},
      // truncated lines and garbage are skipped
      {"1 0 8:1 / / rw - ext4\n", std::nullopt},
      {"1 0 x:1 / / rw - ext4 /dev/sda1 rw\n", std::nullopt},
      {"1 0 8:1 / / rw shared:1 ext4 /dev/sda1 rw\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRootMount(c.text), c.want) << c.text.substr(0, 80);
}

TEST(DmUuid, OnlyEncryptingCryptTypesCount) {
  struct Case {
    const char* uuid;
    bool want;
  } cases[] = {
      {"CRYPT-LUKS2-3f6c2b1e8a414d2e9b7c1d2e3f4a5b6c-luks-root", true},
      {"CRYPT-LUKS1-0123456789abcdef0123456789abcdef-sda2_crypt", true},
      {"CRYPT-PLAIN-swap", true},
      {"CRYPT-BITLK-0123-data", true},
      // dm-verity and dm-integrity look like "crypt" to lsblk but encrypt nothing
      {"CRYPT-VERITY-6a1f0c2b3d4e5f60718293a4b5c6d7e8-root", false},
      {"CRYPT-INTEGRITY-0123-data", false},
      {"CRYPT-SUBDEV-0123-data_dif", false},
      {"LVM-q3Cv4H8aYb2Kx9pLm0Nn7Rr6Ss5Tt4Uu3Vv2Ww1Xx0Yy9Zz8Aa7Bb6Cc5Dd4Ee", false},
      {"part1-mpath-3600508b400105e210000900000490000", false},
      {"crypt-luks2-lowercase", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isEncryptingDmUuid(c.uuid), c.want) << c.uuid;
}

TEST(LinuxEncryptionSource, RecordedTrees) {
  struct Case {
    const char* tree;
    std::optional<EncryptionState> want;
  } cases[] = {
      // ext4 straight on a virtio disk
      {"rootfs_plain_virtio", EncryptionState::disabled},
      // ext4 on LUKS2 on an NVMe partition
      {"rootfs_luks_partition", EncryptionState::enabled},
      // an LVM volume inside LUKS: found one level up
      {"rootfs_lvm_in_luks", EncryptionState::enabled},
      // dm-verity over plain partitions is not encryption
      {"rootfs_dm_verity", EncryptionState::disabled},
      // btrfs: no block device number, found through the mapper name
      {"rootfs_btrfs_luks", EncryptionState::enabled},
      // overlayfs in a container: no device to judge
      {"rootfs_overlay_container", EncryptionState::unknown},
      // no mountinfo at all: nothing could be queried
      {"meminfo_kernel3_no_memavailable", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto source = makeLinuxEncryptionSource(rootedAt(test::fixturePath(std::string("linux/") + c.tree)));
    EXPECT_EQ(source->state(), c.want) << c.tree;
    EXPECT_EQ(source->componentName(), "Disk encryption (dm-crypt)");
  }
}

TEST(LinuxEncryptionSource, ChecksOfRecordedTrees) {
  const auto luks = makeLinuxEncryptionSource(rootedAt(test::fixturePath("linux/rootfs_lvm_in_luks")));
  EXPECT_EQ(fileVaultCheck(*luks), (Check{"security.filevault", "ok", "Disk encryption (dm-crypt) is enabled",
                                          {{"state", "enabled"}}}));
  const auto plain = makeLinuxEncryptionSource(rootedAt(test::fixturePath("linux/rootfs_plain_virtio")));
  EXPECT_EQ(fileVaultCheck(*plain), (Check{"security.filevault", "error", "Disk encryption (dm-crypt) is disabled",
                                           {{"state", "disabled"}}}));
}

TEST(DeviceChain, DamagedTrees) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    void (*build)(const fs::path& sys);
    EncryptionState want;
  } cases[] = {
      {"a folder that is no block device",
       [](const fs::path& sys) { fs::create_directories(sys / "dm-0"); }, EncryptionState::unknown},
      {"a mapping whose uuid cannot be read",
       [](const fs::path& sys) {
         test::writeFile(sys / "dm-0/dev", "253:0\n");
         fs::create_directories(sys / "dm-0/dm");
       },
       EncryptionState::unknown},
      {"a slave link that leads nowhere",
       [](const fs::path& sys) {
         test::writeFile(sys / "dm-0/dev", "253:0\n");
         test::writeFile(sys / "dm-0/dm/uuid", "LVM-x\n");
         fs::create_directories(sys / "dm-0/slaves");
         fs::create_directory_symlink("../../missing", sys / "dm-0/slaves/missing");
       },
       EncryptionState::unknown},
      {"a loop of slaves ends",
       [](const fs::path& sys) {
         test::writeFile(sys / "dm-0/dev", "253:0\n");
         test::writeFile(sys / "dm-0/dm/uuid", "LVM-x\n");
         fs::create_directories(sys / "dm-0/slaves");
         fs::create_directory_symlink("../../dm-0", sys / "dm-0/slaves/dm-0");
       },
       EncryptionState::disabled},
      {"encryption found beside an unreadable branch wins",
       [](const fs::path& sys) {
         test::writeFile(sys / "dm-0/dev", "253:0\n");
         test::writeFile(sys / "dm-0/dm/uuid", "CRYPT-LUKS2-00-x\n");
         fs::create_directories(sys / "dm-0/slaves");
         fs::create_directory_symlink("../../missing", sys / "dm-0/slaves/missing");
       },
       EncryptionState::enabled},
  };
  for (const auto& c : cases) {
    test::TemporaryFolder root;
    c.build(root.path());
    EXPECT_EQ(deviceChainEncryption(root / "dm-0"), c.want) << c.name;
  }
}

TEST(LinuxEncryptionSource, ThisMachine) {
  const auto source = makeLinuxEncryptionSource(Paths{});
  // Readable here; whichever the verdict, it is one of the three.
  EXPECT_TRUE(source->state().has_value());
}

}  // namespace
}  // namespace vesk
