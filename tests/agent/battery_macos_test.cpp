#include "agent/battery_macos.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using namespace std::string_literals;
using test::FakeToolRunner;
using test::readFixture;
using Metrics = std::map<std::string, std::string>;

const std::string kToolRoot = "/fake-root";
const std::string kSystemProfiler = kToolRoot + "/usr/sbin/system_profiler";
const std::string kIoreg = kToolRoot + "/usr/sbin/ioreg";
const std::vector<std::string> kProfilerArguments{"-json", "SPPowerDataType"};
const std::vector<std::string> kIoregArguments{"-r", "-c", "AppleSmartBattery", "-l"};

const std::string kIntelNormal = "macos/system_profiler/SPPowerDataType_intel_normal.json";
const std::string kServiceRecommended = "macos/system_profiler/SPPowerDataType_service_recommended.json";
const std::string kAppleSiliconGood = "macos/system_profiler/SPPowerDataType_apple_silicon_good.json";
const std::string kDesktop = "macos/system_profiler/SPPowerDataType_desktop_no_battery.json";
const std::string kIoregIntel = "macos/ioreg/AppleSmartBattery_intel_no_full_charge.txt";
const std::string kIoregAppleSilicon = "macos/ioreg/AppleSmartBattery_apple_silicon.txt";
const std::string kIoregBatteryDataOnly = "macos/ioreg/AppleSmartBattery_battery_data_only.txt";

Paths fakePaths() {
  Paths paths;
  paths.toolRoot = kToolRoot;
  return paths;
}

TEST(ParsePowerProfile, ReadsTheBatteryHealthDetails) {
  const std::string intel = readFixture(kIntelNormal);
  std::string badByte = intel;
  badByte.replace(badByte.find("\"Normal\""), 8, "\"Nor\xffmal\"");
  struct Case {
    const char* name;
    std::string json;
    std::optional<BatteryProfile> expected;
  };
  const auto details = [](const std::string& inner) {
    return R"({"SPPowerDataType":[{"_name":"spbattery_information","sppower_battery_health_info":{)" + inner +
           "}}]}";
  };
  const Case cases[] = {
      {"intel normal", intel, BatteryProfile{"Normal", "312", 90}},
      {"service recommended", readFixture(kServiceRecommended), BatteryProfile{"Service Recommended", "1043", 68}},
      // "100<no-break space>%": the first digits are the figure.
      {"apple silicon good", readFixture(kAppleSiliconGood), BatteryProfile{"Good", "25", 100}},
      // One bad byte is replaced; the rest of the report still counts.
      {"invalid utf-8", badByte, BatteryProfile{"Nor\xef\xbf\xbdmal", "312", 90}},
      // A cycle count given as text is kept as it is.
      {"cycle count as text", details(R"("sppower_battery_cycle_count":"17")"), BatteryProfile{{}, "17", {}}},
      {"cycle count float", details(R"("sppower_battery_cycle_count":312.5)"), BatteryProfile{{}, "312.5", {}}},
      {"cycle count negative", details(R"("sppower_battery_cycle_count":-4)"), BatteryProfile{{}, "-4", {}}},
      {"cycle count boolean", details(R"("sppower_battery_cycle_count":true)"), BatteryProfile{}},
      // A condition or percentage that is not a string is ignored.
      {"condition a number", details(R"("sppower_battery_health":1)"), BatteryProfile{}},
      {"percentage a number", details(R"("sppower_battery_health_maximum_capacity":87)"), BatteryProfile{}},
      {"percentage without digits", details(R"("sppower_battery_health_maximum_capacity":"n/a")"),
       BatteryProfile{}},
      {"empty details", details(""), BatteryProfile{}},
      // The first battery element counts; other elements are passed over.
      {"after other elements",
       R"({"SPPowerDataType":[1,{"_name":"sppower_information"},{"_name":"spbattery_information","sppower_battery_health_info":{"sppower_battery_health":"Good"}},{"_name":"spbattery_information","sppower_battery_health_info":{"sppower_battery_health":"Poor"}}]})",
       BatteryProfile{"Good", {}, {}}},
      {"desktop", readFixture(kDesktop), std::nullopt},
      {"details not an object",
       R"({"SPPowerDataType":[{"_name":"spbattery_information","sppower_battery_health_info":"Good"}]})",
       std::nullopt},
      {"details missing", R"({"SPPowerDataType":[{"_name":"spbattery_information"}]})", std::nullopt},
      {"name not a string", R"({"SPPowerDataType":[{"_name":1,"sppower_battery_health_info":{}}]})", std::nullopt},
      {"list not a list", R"({"SPPowerDataType":{"_name":"spbattery_information"}})", std::nullopt},
      {"list missing", R"({"SPHardwareDataType":[]})", std::nullopt},
      {"empty list", R"({"SPPowerDataType":[]})", std::nullopt},
      {"top level a list", R"([{"SPPowerDataType":[]}])", std::nullopt},
      {"truncated", intel.substr(0, intel.size() / 2), std::nullopt},
      {"not json", "system_profiler: unknown data type\n", std::nullopt},
      {"binary junk", "\x00\xff\xfe\x01{\x80"s, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parsePowerProfile(c.json);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->condition, c.expected->condition);
    EXPECT_EQ(got->cycleText, c.expected->cycleText);
    EXPECT_EQ(got->maximumCapacityPercent, c.expected->maximumCapacityPercent);
  }
}

TEST(ParseBatteryRegistry, TakesTheFirstDesignAndFullChargeCapacity) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::int64_t> design, full;
  };
  const Case cases[] = {
      // Older Intel registries carry no FullChargeCapacity at all.
      {"intel", readFixture(kIoregIntel), 6559, std::nullopt},
      // Apple silicon: only inside BatteryData, next to AppleRawMaxCapacity
      // and NominalChargeCapacity, which are not read.
      {"apple silicon", readFixture(kIoregAppleSilicon), 5103, 4323},
      {"battery data only", readFixture(kIoregBatteryDataOnly), 5760, 5793},
      {"first match wins", "\"DesignCapacity\" = 5103\n\"DesignCapacity\"=6000\n", 5103, std::nullopt},
      // A key without digits after "=" is passed over for the next one.
      {"unparsable first", "\"DesignCapacity\" = Yes\n\"DesignCapacity\" = 42\n", 42, std::nullopt},
      // Invalid UTF-8 around the keys does not hide them.
      {"invalid utf-8", "\xff\"DesignCapacity\" = 7\xfe\n\"FullChargeCapacity\" = 6\n", 7, 6},
      {"zero", "\"DesignCapacity\" = 0\n", 0, std::nullopt},
      {"too large", "\"DesignCapacity\" = 99999999999999999999\n", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BatteryCapacities got = parseBatteryRegistry(c.text);
    EXPECT_EQ(got.designCapacity, c.design);
    EXPECT_EQ(got.fullChargeCapacity, c.full);
  }
}

TEST(MacosBatterySource, RunsBothToolsAndFeedsTheCheck) {
  struct Case {
    const char* name;
    std::optional<ToolResult> profiler;  // nothing: the tool is missing
    std::optional<ToolResult> ioreg;
    std::string status;
    std::string summary;
    Metrics metrics;
    bool registryRun;
  };
  const auto ok = [](const std::string& fixture) { return ToolResult{true, 0, readFixture(fixture)}; };
  const Case cases[] = {
      {"apple silicon", ok(kAppleSiliconGood), ok(kIoregAppleSilicon), "ok", "Battery health is normal",
       {{"condition", "Good"}, {"cycleCount", "25"}, {"designCapacitymAh", "5103"},
        {"maximumCapacitymAh", "4323"}, {"capacityPercent", "85"}},
       true},
      // No full-charge capacity in the registry: the profiler's 90%.
      {"intel", ok(kIntelNormal), ok(kIoregIntel), "ok", "Battery health is normal",
       {{"condition", "Normal"}, {"cycleCount", "312"}, {"designCapacitymAh", "6559"}, {"capacityPercent", "90"}},
       true},
      {"service recommended", ok(kServiceRecommended), ok(kIoregBatteryDataOnly), "warning",
       "Battery service is recommended",
       {{"condition", "Service Recommended"}, {"cycleCount", "1043"}, {"designCapacitymAh", "5760"},
        {"maximumCapacitymAh", "5793"}, {"capacityPercent", "101"}},
       true},
      // A failing registry dump only costs the capacities.
      {"registry fails", ok(kIntelNormal), ToolResult{true, 1, readFixture(kIoregIntel)}, "ok",
       "Battery health is normal", {{"condition", "Normal"}, {"cycleCount", "312"}, {"capacityPercent", "90"}},
       true},
      {"registry garbage", ok(kIntelNormal), ToolResult{true, 0, "\x00\x01garbage"s}, "ok",
       "Battery health is normal", {{"condition", "Normal"}, {"cycleCount", "312"}, {"capacityPercent", "90"}},
       true},
      {"registry missing", ok(kIntelNormal), std::nullopt, "unknown",
       "Battery health is unavailable or this Mac has no battery", {}, true},
      {"desktop", ok(kDesktop), ToolResult{true, 0, ""}, "unknown",
       "Battery health is unavailable or this Mac has no battery", {}, false},
      {"profiler fails", ToolResult{true, 1, readFixture(kIntelNormal)}, ok(kIoregIntel), "unknown",
       "Battery health is unavailable or this Mac has no battery", {}, false},
      {"profiler killed", ToolResult{true, 137, ""}, ok(kIoregIntel), "unknown",
       "Battery health is unavailable or this Mac has no battery", {}, false},
      {"profiler missing", std::nullopt, ok(kIoregIntel), "unknown",
       "Battery health is unavailable or this Mac has no battery", {}, false},
      {"profiler truncated", ToolResult{true, 0, readFixture(kIntelNormal).substr(0, 200)}, ok(kIoregIntel),
       "unknown", "Battery health is unavailable or this Mac has no battery", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolRunner tools;
    if (c.profiler) tools.add(kSystemProfiler, kProfilerArguments, *c.profiler);
    if (c.ioreg) tools.add(kIoreg, kIoregArguments, *c.ioreg);
    const auto source = makeMacosBatterySource(fakePaths(), tools);
    const Check check = batteryHealthCheck(*source);
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.summary, c.summary);
    EXPECT_EQ(check.metrics, c.metrics);

    std::vector<FakeToolRunner::Invocation> expected{{kSystemProfiler, kProfilerArguments}};
    if (c.registryRun) expected.emplace_back(kIoreg, kIoregArguments);
    EXPECT_EQ(tools.calls(), expected);
  }
}

TEST(MacosBatterySource, SurvivesHugeOutput) {
  FakeToolRunner tools;
  // 32 MiB of filler after the first registry line.
  std::string huge = "\"DesignCapacity\" = 6075\n" + std::string(32u << 20, 'x') + "\"FullChargeCapacity\" = 5467\n";
  tools.add(kSystemProfiler, kProfilerArguments, ToolResult{true, 0, readFixture(kIntelNormal)});
  tools.add(kIoreg, kIoregArguments, ToolResult{true, 0, std::move(huge)});
  const auto source = makeMacosBatterySource(fakePaths(), tools);
  const Check check = batteryHealthCheck(*source);
  EXPECT_EQ(check.metrics.at("capacityPercent"), "90");
  EXPECT_EQ(check.metrics.at("maximumCapacitymAh"), "5467");
}

}  // namespace
}  // namespace vesk
