#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/report/monitoring_report.h"

namespace vesk {

// What the power report says about the built-in battery. Each value is
// absent when the report does not carry it in the expected form.
struct BatteryProfile {
  std::optional<std::string> condition;              // e.g. "Normal", "Service Recommended"
  std::optional<std::string> cycleText;              // the cycle count as text, unchecked
  std::optional<std::int64_t> maximumCapacityPercent;  // e.g. 87 from "87%"
};

// Capacities in milliampere-hours as the battery's registry entry reports
// them, unchecked (zero or negative values are possible); absent when not
// reported.
struct BatteryCapacities {
  std::optional<std::int64_t> designCapacity;
  std::optional<std::int64_t> fullChargeCapacity;
};

// Where a platform obtains the battery facts.
class BatterySource {
 public:
  virtual ~BatterySource() = default;
  // Nothing when the power report is unavailable or names no battery.
  virtual std::optional<BatteryProfile> profile() = 0;
  // Nothing when the registry could not be consulted at all; empty
  // capacities when it was consulted but gave none (for example a tool that
  // exited with an error). Asked only after profile() gave a battery.
  virtual std::optional<BatteryCapacities> capacities() = 0;
  // The machine as the no-battery sentence names it: "Mac", "computer".
  virtual std::string machineNoun() const = 0;
};

// The "battery.health" check: verdict from the condition text, cycle count
// and capacities as metrics without thresholds.
Check batteryHealthCheck(BatterySource& source);

// full / design * 100 to the nearest whole number, exact halves away from
// zero. Both must be positive.
std::int64_t capacityPercentOf(std::int64_t full, std::int64_t design);

}  // namespace vesk
