// The macOS memory source: its parsers on outputs recorded on Macs, and the
// exact tool invocations through a fake runner.
#include "agent/memory_pressure_macos.h"

#include <gtest/gtest.h>

#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

class FakeMacosSystem final : public MacosSystem {
 public:
  std::optional<std::string> computerName() override { return std::nullopt; }
  std::optional<std::string> platformSerialNumber() override { return std::nullopt; }
  const KernelParameters& kernel() const override { throw std::logic_error("not used"); }
  std::optional<std::uint64_t> physicalMemoryBytes() override { return memory; }
  std::optional<std::int64_t> bootTimeSeconds() override { return std::nullopt; }
  std::optional<std::uint64_t> memory = 17179869184ull;
};

TEST(MemoryPressureParser, FreePercentOfRecordedAndOddOutputs) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  } cases[] = {
      // memory_pressure -Q on a 48 GB Apple silicon Mac
      {test::readFixture("macos/memory_pressure/quiet_apple_silicon_48gb.txt"), 39},
      // the full report ends with the same line
      {test::readFixture("macos/memory_pressure/full_apple_silicon_64gb.txt"), 70},
      // no space after the colon; several spaces and a line break are white space too
      {"free percentage:7%", 7},
      {"free percentage: \n 12%", 12},
      // the first match counts
      {"free percentage: 5%\nfree percentage: 6%", 5},
      // a match needs the percent sign; a later complete one is taken
      {"free percentage: 5 \nfree percentage: 6%", 6},
      // no digits, a fraction, a negative number: no match
      {"System-wide memory free percentage: %", std::nullopt},
      {"System-wide memory free percentage: 12.5%", std::nullopt},
      {"System-wide memory free percentage: -1%", std::nullopt},
      // case matters as in the expression
      {"Free Percentage: 40%", std::nullopt},
      // overflowing digits fail the parse
      {"free percentage: 99999999999999999999%", std::nullopt},
      {"", std::nullopt},
      {std::string("\xff\xfe garbage \0 bytes", 18), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMemoryPressureFreePercent(c.text), c.want) << c.text;
}

TEST(VmStatParser, CompressedBytesOfRecordedAndOddOutputs) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  } cases[] = {
      // Apple silicon, 151379 pages of 16384 bytes in the compressor
      {test::readFixture("macos/vm_stat/apple_silicon_light_compression.txt"), 151379ll * 16384},
      // a Mac deep in the compressor, with the memory-tagging lines of newer systems
      {test::readFixture("macos/vm_stat/apple_silicon_heavy_compression_tagged.txt"), 3804040ll * 16384},
      // systems before the compressor print no such line
      {test::readFixture("macos/vm_stat/intel_before_compressor.txt"), std::nullopt},
      // page size missing
      {"Pages stored in compressor: 10.\n", std::nullopt},
      // page size 0
      {"(page size of 0 bytes)\nPages stored in compressor: 10.\n", std::nullopt},
      // unparsable page count reads as 0 pages
      {"(page size of 4096 bytes)\nPages stored in compressor: 99999999999999999999.\n", 0},
      // the product overflows
      {"(page size of 4611686018427387904 bytes)\nPages stored in compressor: 4.\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compressedBytesFromVmStat(c.text), c.want) << c.text;
}

TEST(MacosMemorySource, RunsTheToolsAtTheirPaths) {
  test::FakeToolRunner tools;
  tools.addOutput("/usr/bin/memory_pressure", {"-Q"},
                  test::readFixture("macos/memory_pressure/quiet_apple_silicon_48gb.txt"));
  tools.addOutput("/usr/bin/vm_stat", {}, test::readFixture("macos/vm_stat/apple_silicon_light_compression.txt"));
  FakeMacosSystem system;
  const auto source = makeMacosMemorySource(Paths{}, tools, system);
  EXPECT_EQ(source->freePercent(), 39);
  EXPECT_EQ(source->physicalBytes(), 17179869184ull);
  EXPECT_EQ(source->compressedBytes(), 151379ll * 16384);
  const std::vector<test::FakeToolRunner::Invocation> want = {{"/usr/bin/memory_pressure", {"-Q"}},
                                                              {"/usr/bin/vm_stat", {}}};
  EXPECT_EQ(tools.calls(), want);
}

TEST(MacosMemorySource, ToolFailuresGiveNothing) {
  struct Case {
    const char* name;
    ToolResult result;
  } cases[] = {
      {"not launched", ToolResult{}},
      {"non-zero exit after valid output", ToolResult{true, 1, "free percentage: 40%\n(page size of 4096 bytes)\n"
                                                               "Pages stored in compressor: 1.\n"}},
      {"signal", ToolResult{true, 139, ""}},
  };
  for (const auto& c : cases) {
    test::FakeToolRunner tools;
    tools.add("/usr/bin/memory_pressure", {"-Q"}, c.result);
    tools.add("/usr/bin/vm_stat", {}, c.result);
    FakeMacosSystem system;
    system.memory.reset();
    const auto source = makeMacosMemorySource(Paths{}, tools, system);
    EXPECT_EQ(source->freePercent(), std::nullopt) << c.name;
    EXPECT_EQ(source->compressedBytes(), std::nullopt) << c.name;
    EXPECT_EQ(source->physicalBytes(), std::nullopt) << c.name;
  }
}

TEST(MacosMemorySource, ToolRootPrefixesThePaths) {
  test::FakeToolRunner tools;
  Paths paths;
  paths.toolRoot = "/fake";
  FakeMacosSystem system;
  const auto source = makeMacosMemorySource(paths, tools, system);
  source->freePercent();
  ASSERT_EQ(tools.calls().size(), 1u);
  EXPECT_EQ(tools.calls()[0].first, "/fake/usr/bin/memory_pressure");
}

}  // namespace
}  // namespace vesk
