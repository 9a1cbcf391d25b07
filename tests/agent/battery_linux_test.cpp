// The Linux battery source: its attribute rules, the source on recorded
// power-supply trees, and a sanity run on this machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "agent/battery_linux.h"
#include "support/test_support.h"
#include "tests/agent/linux_fixture_paths.h"

namespace vesk {
namespace {

using test::fixtureRoot;
using test::rootedAt;

using linux_battery::Attributes;
using Metrics = std::map<std::string, std::string>;

TEST(LinuxBattery, TellsSystemBatteriesFromOthers) {
  struct Case {
    const char* name;
    Attributes attributes;
    bool expected;
  } cases[] = {
      {"laptop battery", {{"type", "Battery"}}, true},
      {"scope system", {{"type", "Battery"}, {"scope", "System"}}, true},
      {"present", {{"type", "Battery"}, {"present", "1"}}, true},
      // A mouse or keyboard reports its own battery.
      {"peripheral", {{"type", "Battery"}, {"scope", "Device"}}, false},
      {"peripheral lower case", {{"type", "Battery"}, {"scope", "device"}}, false},
      // A bay with its battery taken out.
      {"absent", {{"type", "Battery"}, {"present", "0"}}, false},
      {"mains", {{"type", "Mains"}, {"online", "1"}}, false},
      {"usb", {{"type", "USB"}}, false},
      {"ups", {{"type", "UPS"}}, false},
      {"no type", {{"capacity", "50"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linux_battery::isSystemBattery(c.attributes), c.expected) << c.name;
  }
}

TEST(LinuxBattery, ReadsHealthAndCycles) {
  struct Case {
    const char* name;
    Attributes attributes;
    std::optional<std::string> condition, cycles;
  } cases[] = {
      {"fuel gauge", {{"health", "Good"}, {"cycle_count", "312"}}, "Good", "312"},
      // 0 means the gauge does not count cycles.
      {"cycles unknown", {{"health", "Overheat"}, {"cycle_count", "0"}}, "Overheat", std::nullopt},
      {"cycles garbage", {{"cycle_count", "n/a"}}, std::nullopt, std::nullopt},
      {"cycles negative", {{"cycle_count", "-1"}}, std::nullopt, std::nullopt},
      {"empty health", {{"health", ""}}, std::nullopt, std::nullopt},
      {"nothing", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BatteryProfile profile = linux_battery::batteryProfile(c.attributes);
    EXPECT_EQ(profile.condition, c.condition);
    EXPECT_EQ(profile.cycleText, c.cycles);
    // The kernel's capacity is the charge level, never a health figure.
    EXPECT_EQ(profile.maximumCapacityPercent, std::nullopt);
  }
}

TEST(LinuxBattery, ConvertsCapacitiesToMilliampHours) {
  struct Case {
    const char* name;
    Attributes attributes;
    std::optional<std::int64_t> design, full;
  } cases[] = {
      // µAh to mAh, to the nearest.
      {"charge", {{"charge_full_design", "8948000"}, {"charge_full", "5803499"}}, 8948, 5803},
      {"charge half", {{"charge_full_design", "1500"}, {"charge_full", "499"}}, 2, 0},
      // µWh over the design voltage: 47.52 Wh / 10.8 V = 4400 mAh.
      {"energy", {{"energy_full_design", "47520000"}, {"energy_full", "50060000"}, {"voltage_min_design", "10800000"}},
       4400, 4635},
      // Without a minimum design voltage, the maximum one.
      {"energy max voltage", {{"energy_full_design", "50500000"}, {"voltage_max_design", "15440000"}}, 3271,
       std::nullopt},
      {"energy without voltage", {{"energy_full_design", "47520000"}, {"energy_full", "50060000"}}, std::nullopt,
       std::nullopt},
      {"energy zero voltage", {{"energy_full_design", "47520000"}, {"voltage_min_design", "0"}}, std::nullopt,
       std::nullopt},
      // The charge family wins when a driver offers both.
      {"both families", {{"charge_full_design", "4400000"}, {"energy_full_design", "1"}, {"voltage_min_design", "1"}},
       4400, std::nullopt},
      // Full capacity 0 (not yet learned) or garbage: not reported.
      {"full zero", {{"charge_full_design", "4400000"}, {"charge_full", "0"}}, 4400, std::nullopt},
      {"garbage", {{"charge_full_design", "lots"}, {"charge_full", "-5"}}, std::nullopt, std::nullopt},
      // Values beyond 64 bits after the µWh scaling do not overflow.
      {"huge", {{"energy_full_design", "9223372036854775807"}, {"voltage_min_design", "1000"}},
       9223372036854775807, std::nullopt},
      {"nothing", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BatteryCapacities got = linux_battery::batteryCapacities(c.attributes);
    EXPECT_EQ(got.designCapacity, c.design);
    EXPECT_EQ(got.fullChargeCapacity, c.full);
  }
}

TEST(LinuxBatterySource, JudgesRecordedMachines) {
  struct Case {
    const char* machine;
    std::string status, summary;
    Metrics metrics;
  } cases[] = {
      // Energy-reporting ThinkPad: no health file, cycle count 0, full above design.
      {"thinkpad_energy_battery", "unknown", "Battery condition could not be confirmed",
       {{"designCapacitymAh", "4400"}, {"maximumCapacitymAh", "4635"}, {"capacityPercent", "105"}}},
      // Charge-reporting Dell next to a wireless mouse, which is skipped.
      {"dell_charge_battery", "unknown", "Battery condition could not be confirmed",
       {{"designCapacitymAh", "8948"}, {"maximumCapacitymAh", "5803"}, {"capacityPercent", "65"}}},
      // A fuel gauge with a health text, named "battery".
      {"android_fuel_gauge", "ok", "Battery health is normal",
       {{"condition", "Good"}, {"designCapacitymAh", "2366"}, {"maximumCapacitymAh", "2365"},
        {"capacityPercent", "100"}}},
      {"peripheral_battery_only", "unknown", "Battery health is unavailable or this computer has no battery", {}},
      // No power-supply folder at all.
      {"debian12_kvm", "unknown", "Battery health is unavailable or this computer has no battery", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    const auto source = makeLinuxBatterySource(rootedAt(test::fixturePath("linux/" + std::string(c.machine))));
    const Check check = batteryHealthCheck(*source);
    EXPECT_EQ(check.id, "battery.health");
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.summary, c.summary);
    EXPECT_EQ(check.metrics, c.metrics);
  }
}

TEST(LinuxBatterySource, ToleratesBrokenEntries) {
  test::TemporaryFolder root;
  const auto supply = root / "sys/class/power_supply";
  // Sorted first: an empty entry, then a battery with unreadable junk.
  std::filesystem::create_directories(supply / "AAA");
  test::writeFile(supply / "BAT0/type", "Battery\n");
  test::writeFile(supply / "BAT0/health", "\xff\xfe\n");
  test::writeFile(supply / "BAT0/cycle_count", "\x01\x02");
  test::writeFile(supply / "BAT0/charge_full_design", "");
  test::writeFile(supply / "BAT1/type", "Battery\n");
  test::writeFile(supply / "BAT1/health", "Good\n");
  const auto source = makeLinuxBatterySource(rootedAt(root.path()));
  const Check check = batteryHealthCheck(*source);
  // BAT0 is the system battery; its health text is made valid and kept.
  EXPECT_EQ(check.status, "unknown");
  EXPECT_EQ(check.summary, "Battery condition could not be confirmed");
  EXPECT_EQ(check.metrics, (Metrics{{"condition", "\xef\xbf\xbd\xef\xbf\xbd"}}));
}

TEST(LinuxBatterySource, LiveHostGivesAWellFormedCheck) {
  const auto source = makeLinuxBatterySource(Paths{});
  const Check check = batteryHealthCheck(*source);
  EXPECT_EQ(check.id, "battery.health");
  EXPECT_TRUE(check.status == "ok" || check.status == "warning" || check.status == "unknown") << check.status;
  EXPECT_FALSE(check.summary.empty());
  if (check.summary == "Battery health is unavailable or this computer has no battery") {
    EXPECT_TRUE(check.metrics.empty());
  }
  for (const auto& [key, value] : check.metrics) {
    if (key != "condition") {
      EXPECT_FALSE(value.empty()) << key;
    }
  }
}

}  // namespace
}  // namespace vesk
