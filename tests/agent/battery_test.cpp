#include "agent/battery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace vesk {
namespace {

using Metrics = std::map<std::string, std::string>;

// Answers with fixed facts and records whether the registry was asked.
class FakeBatterySource final : public BatterySource {
 public:
  FakeBatterySource(std::optional<BatteryProfile> profile, std::optional<BatteryCapacities> capacities,
                    std::string noun = "Mac")
      : profile_(std::move(profile)), capacities_(std::move(capacities)), noun_(std::move(noun)) {}

  std::optional<BatteryProfile> profile() override { return profile_; }
  std::optional<BatteryCapacities> capacities() override {
    ++capacityCalls;
    return capacities_;
  }
  std::string machineNoun() const override { return noun_; }

  int capacityCalls = 0;

 private:
  std::optional<BatteryProfile> profile_;
  std::optional<BatteryCapacities> capacities_;
  std::string noun_;
};

BatteryProfile profile(std::optional<std::string> condition, std::optional<std::string> cycles = std::nullopt,
                       std::optional<std::int64_t> maximumPercent = std::nullopt) {
  return BatteryProfile{std::move(condition), std::move(cycles), maximumPercent};
}

BatteryCapacities capacities(std::optional<std::int64_t> design, std::optional<std::int64_t> full) {
  return BatteryCapacities{design, full};
}

const char* const kNoBattery = "Battery health is unavailable or this Mac has no battery";
const char* const kNoDetails = "Battery health details are unavailable";
const char* const kUnconfirmed = "Battery condition could not be confirmed";
const char* const kService = "Battery service is recommended";
const char* const kNormal = "Battery health is normal";

TEST(BatteryHealthCheck, FollowsTheConditionAndPublishesTheNumbers) {
  struct Case {
    const char* name;
    std::optional<BatteryProfile> profile;
    std::optional<BatteryCapacities> capacities;
    std::string status;
    std::string summary;
    Metrics metrics;
  };
  const Case cases[] = {
      // 5467 / 6075 = 89.99...%, taken to 90.
      {"normal with capacities", profile("Normal", "312", 88), capacities(6075, 5467), "ok", kNormal,
       {{"condition", "Normal"}, {"cycleCount", "312"}, {"designCapacitymAh", "6075"},
        {"maximumCapacitymAh", "5467"}, {"capacityPercent", "90"}}},
      // A service recommendation wins whatever the capacities say.
      {"service recommended", profile("Service Recommended", "1043"), capacities(5000, 5000), "warning",
       kService,
       {{"condition", "Service Recommended"}, {"cycleCount", "1043"}, {"designCapacitymAh", "5000"},
        {"maximumCapacitymAh", "5000"}, {"capacityPercent", "100"}}},
      {"replace soon", profile("Replace Soon"), capacities({}, {}), "warning", kService,
       {{"condition", "Replace Soon"}}},
      // "fail" inside a longer word counts, and case does not matter.
      {"failure", profile("UNSPECIFIED FAILURE"), capacities({}, {}), "warning", kService,
       {{"condition", "UNSPECIFIED FAILURE"}}},
      {"good", profile("Good"), capacities({}, {}), "ok", kNormal, {{"condition", "Good"}}},
      // Warning words are looked at before the normal ones.
      {"good but service", profile("Good - service soon"), capacities({}, {}), "warning", kService,
       {{"condition", "Good - service soon"}}},
      // White space around the condition is dropped.
      {"padded", profile("  Normal\n"), capacities({}, {}), "ok", kNormal, {{"condition", "Normal"}}},
      // No condition but a cycle count: numbers without a verdict.
      {"condition missing", profile(std::nullopt, "7"), capacities({}, {}), "unknown", kUnconfirmed,
       {{"cycleCount", "7"}}},
      // An unrecognised condition is published but not judged.
      {"unrecognised", profile("Fair", "3"), capacities({}, {}), "unknown", kUnconfirmed,
       {{"condition", "Fair"}, {"cycleCount", "3"}}},
      // A blank condition is no condition.
      {"blank condition", profile(" \t\n", "3"), capacities({}, {}), "unknown", kUnconfirmed,
       {{"cycleCount", "3"}}},
      // No full-charge capacity: the profiler's percentage stands in.
      {"profiler percentage", profile("Normal", "312", 83), capacities(6075, std::nullopt), "ok", kNormal,
       {{"condition", "Normal"}, {"cycleCount", "312"}, {"designCapacitymAh", "6075"},
        {"capacityPercent", "83"}}},
      // Design capacity 0: neither the capacity nor a computed percentage.
      {"design zero", profile("Normal"), capacities(0, 5000), "ok", kNormal,
       {{"condition", "Normal"}, {"maximumCapacitymAh", "5000"}}},
      {"negative capacities", profile("Normal"), capacities(-1, -5), "ok", kNormal, {{"condition", "Normal"}}},
      // Full above design is published as it is.
      {"full above design", profile("Normal"), capacities(5760, 5793), "ok", kNormal,
       {{"condition", "Normal"}, {"designCapacitymAh", "5760"}, {"maximumCapacitymAh", "5793"},
        {"capacityPercent", "101"}}},
      // Exact halves round up: 1 / 8 = 12.5%.
      {"half", profile("Good"), capacities(8, 1), "ok", kNormal,
       {{"condition", "Good"}, {"designCapacitymAh", "8"}, {"maximumCapacitymAh", "1"},
        {"capacityPercent", "13"}}},
      // Just below a half rounds down: 2499 / 5000 = 49.98%.
      {"below half", profile("Good"), capacities(5000, 2499), "ok", kNormal,
       {{"condition", "Good"}, {"designCapacitymAh", "5000"}, {"maximumCapacitymAh", "2499"},
        {"capacityPercent", "50"}}},
      // Cycle texts that are not whole numbers are left out.
      {"cycle text not a number", profile("Good", "312 cycles"), capacities({}, {}), "ok", kNormal,
       {{"condition", "Good"}}},
      {"cycle text float", profile("Good", "312.0"), capacities({}, {}), "ok", kNormal, {{"condition", "Good"}}},
      // Signed texts pass the strict parse and are kept verbatim.
      {"cycle text signed", profile("Good", "+12"), capacities({}, {}), "ok", kNormal,
       {{"condition", "Good"}, {"cycleCount", "+12"}}},
      // A percentage alone is a detail, but no verdict.
      {"percentage only", profile(std::nullopt, std::nullopt, 87), capacities({}, {}), "unknown", kUnconfirmed,
       {{"capacityPercent", "87"}}},
      // Battery element present but nothing usable in it.
      {"nothing usable", profile(std::nullopt), capacities({}, {}), "unknown", kNoDetails, {}},
      {"nothing usable, failed dump", profile(std::nullopt, "n/a"), capacities(0, 0), "unknown", kNoDetails, {}},
      // No battery in the power report.
      {"no battery", std::nullopt, capacities(6075, 5467), "unknown", kNoBattery, {}},
      // Registry tool missing: everything gathered is dropped.
      {"registry not launched", profile("Normal", "312", 90), std::nullopt, "unknown", kNoBattery, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBatterySource source(c.profile, c.capacities);
    const Check check = batteryHealthCheck(source);
    EXPECT_EQ(check.id, "battery.health");
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.summary, c.summary);
    EXPECT_EQ(check.metrics, c.metrics);
  }
}

TEST(BatteryHealthCheck, DoesNotAskTheRegistryWithoutABattery) {
  FakeBatterySource source(std::nullopt, capacities(1, 1));
  batteryHealthCheck(source);
  EXPECT_EQ(source.capacityCalls, 0);
}

TEST(BatteryHealthCheck, NamesTheMachineTheSourceDescribes) {
  FakeBatterySource source(std::nullopt, std::nullopt, "computer");
  EXPECT_EQ(batteryHealthCheck(source).summary, "Battery health is unavailable or this computer has no battery");
}

TEST(CapacityPercentOf, RoundsHalvesAwayFromZeroWithoutOverflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t full, design, expected;
  } cases[] = {
      {5467, 6075, 90},     // 89.99
      {1, 8, 13},           // 12.5 exactly
      {3, 8, 38},           // 37.5 exactly
      {1, 3, 33},           // 33.33
      {2, 3, 67},           // 66.67
      {6075, 6075, 100},    // new battery
      {4635, 4400, 105},    // full above design
      {kMax, kMax, 100},    // the product needs more than 64 bits
      {kMax, 1, kMax},      // far beyond range: the largest value
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capacityPercentOf(c.full, c.design), c.expected) << c.full << "/" << c.design;
  }
}

}  // namespace
}  // namespace vesk
