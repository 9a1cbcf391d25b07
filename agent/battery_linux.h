#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "agent/battery.h"
#include "agent/paths.h"

namespace vesk {

// The system battery of a Linux machine from /sys/class/power_supply below
// `paths.root`.
std::unique_ptr<BatterySource> makeLinuxBatterySource(const Paths& paths);

namespace linux_battery {

// The attribute files of one power-supply entry, by file name, each trimmed.
using Attributes = std::map<std::string, std::string>;

// A battery that powers the machine itself: type "Battery", not scope
// "Device" (mice, keyboards, headsets), and not reported absent.
bool isSystemBattery(const Attributes& attributes);

// The kernel's health text ("Good", "Overheat", ...) as the condition; the
// cycle count only when above 0 (0 means the gauge does not count).
BatteryProfile batteryProfile(const Attributes& attributes);

// Design and full capacities in mAh: charge_* (µAh) divided by 1000, or
// energy_* (µWh) divided by the design voltage (voltage_min_design, else
// voltage_max_design, in µV), each rounded to the nearest mAh.
BatteryCapacities batteryCapacities(const Attributes& attributes);

}  // namespace linux_battery
}  // namespace vesk
