// The Linux memory source: /proc/meminfo and zswap/zram figures on recorded
// trees, odd files in temporary trees, and a sanity run on this machine.
#include "agent/memory_pressure_linux.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tests/agent/linux_fixture_paths.h"

namespace vesk {
namespace {

using test::fixtureRoot;
using test::rootedAt;

TEST(MeminfoParser, FreePercent) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  } cases[] = {
      // Debian 12 guest: 22094112 of 24683536 kB available
      {test::readFixture("linux/meminfo_debian12_kvm_zram_idle/proc/meminfo"), 89},
      // a kernel before 3.14: MemFree + Buffers + Cached
      {test::readFixture("linux/meminfo_kernel3_no_memavailable/proc/meminfo"), 31},
      // rounded down: 10.000002 %
      {test::readFixture("linux/meminfo_zswap_in_use/proc/meminfo"), 10},
      {"MemTotal: 1000 kB\nMemAvailable: 999 kB\n", 99},
      // available above total is capped
      {"MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", 100},
      // no MemAvailable and an incomplete fallback
      {"MemTotal: 1000 kB\nMemFree: 10 kB\n", std::nullopt},
      // no or zero MemTotal
      {"MemAvailable: 10 kB\n", std::nullopt},
      {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},
      // values in another unit or with junk are not read
      {"MemTotal: 1000 MB\nMemAvailable: 10 kB\n", std::nullopt},
      {"MemTotal: 1000 kB\nMemAvailable: ten kB\n", std::nullopt},
      {"MemTotal: 99999999999999999999 kB\nMemAvailable: 1 kB\n", std::nullopt},
      {"", std::nullopt},
      {std::string("\0\xff\xfe", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(meminfoFreePercent(parseMeminfo(c.text)), c.want) << c.text.substr(0, 60);
}

TEST(MeminfoParser, ReadsKibibytesAsBytes) {
  const auto figures = parseMeminfo(test::readFixture("linux/meminfo_zswap_in_use/proc/meminfo"));
  EXPECT_EQ(figures.memTotal, 24683536ull * 1024);
  EXPECT_EQ(figures.zswapped, 6291456ull * 1024);
  EXPECT_EQ(parseMeminfo(test::readFixture("linux/meminfo_kernel3_no_memavailable/proc/meminfo")).zswapped,
            std::nullopt);
}

TEST(ZramParser, OriginalDataSizeIsTheFirstColumn) {
  EXPECT_EQ(zramOriginalDataSize(test::readFixture("linux/meminfo_zram_swap_in_use/sys/block/zram0/mm_stat")),
            6442450944);
  EXPECT_EQ(zramOriginalDataSize(test::readFixture("linux/meminfo_debian12_kvm_zram_idle/sys/block/zram0/mm_stat")),
            0);
  EXPECT_EQ(zramOriginalDataSize(""), std::nullopt);
  EXPECT_EQ(zramOriginalDataSize("x 1 2"), std::nullopt);
}

TEST(LinuxMemorySource, RecordedTrees) {
  struct Case {
    const char* tree;
    std::optional<std::int64_t> free;
    std::optional<std::uint64_t> physical;
    std::optional<std::int64_t> compressed;
  } cases[] = {
      // zram0 present but unused, zswap off: nothing compressed
      {"meminfo_debian12_kvm_zram_idle", 89, 24683536ull * 1024, 0},
      // zswap holding 6 GiB of pages
      {"meminfo_zswap_in_use", 10, 24683536ull * 1024, 6442450944},
      // zram swap holding 6 GiB of pages
      {"meminfo_zram_swap_in_use", 89, 24683536ull * 1024, 6442450944},
      // an old kernel with neither: 0
      {"meminfo_kernel3_no_memavailable", 31, 3742148ull * 1024, 0},
  };
  for (const auto& c : cases) {
    const auto source = makeLinuxMemorySource(rootedAt(test::fixturePath(std::string("linux/") + c.tree)));
    EXPECT_EQ(source->freePercent(), c.free) << c.tree;
    EXPECT_EQ(source->physicalBytes(), c.physical) << c.tree;
    EXPECT_EQ(source->compressedBytes(), c.compressed) << c.tree;
  }
}

TEST(LinuxMemorySource, OddTrees) {
  struct File {
    const char* path;
    const char* contents;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::optional<std::int64_t> free;
    std::optional<std::int64_t> compressed;
  } cases[] = {
      {"no meminfo at all", {}, std::nullopt, 0},
      {"zswap switched on, but a kernel that does not report it",
       {{"proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 50 kB\n"}, {"sys/module/zswap/parameters/enabled", "Y\n"}},
       50,
       std::nullopt},
      {"zswap lines win over the module switch",
       {{"proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 50 kB\nZswapped: 3 kB\n"},
        {"sys/module/zswap/parameters/enabled", "Y\n"}},
       50,
       3072},
      {"zswap and two zram devices add up",
       {{"proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 50 kB\nZswapped: 1 kB\n"},
        {"sys/block/zram0/mm_stat", "1000 10 20 0 20 0 0 0 0\n"},
        {"sys/block/zram1/mm_stat", "24 1 1 0 1 0 0 0 0\n"}},
       50,
       2048},
      {"a kernel before mm_stat", {{"sys/block/zram0/orig_data_size", "4096\n"}}, std::nullopt, 4096},
      {"garbage in mm_stat makes the sum unknown",
       {{"sys/block/zram0/mm_stat", "garbage\n"}, {"sys/block/zram1/mm_stat", "5 1 1\n"}}, std::nullopt,
       std::nullopt},
      {"a zram device without statistics", {{"sys/block/zram0/dev", "253:0\n"}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    test::TemporaryFolder root;
    for (const auto& file : c.files) test::writeFile(root / file.path, file.contents);
    const auto source = makeLinuxMemorySource(rootedAt(root.path()));
    EXPECT_EQ(source->freePercent(), c.free) << c.name;
    EXPECT_EQ(source->compressedBytes(), c.compressed) << c.name;
  }
}

TEST(LinuxMemorySource, ThisMachine) {
  const auto source = makeLinuxMemorySource(Paths{});
  const auto free = source->freePercent();
  ASSERT_TRUE(free.has_value());
  EXPECT_GE(*free, 0);
  EXPECT_LE(*free, 100);
  const auto physical = source->physicalBytes();
  ASSERT_TRUE(physical.has_value());
  EXPECT_GT(*physical, 0u);
  if (const auto compressed = source->compressedBytes()) {
    EXPECT_GE(*compressed, 0);
  }
}

}  // namespace
}  // namespace vesk
