#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "agent/battery.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The built-in battery in `system_profiler -json SPPowerDataType`: the health
// details of the first "spbattery_information" element. Nothing when the text
// is not a JSON object with a "SPPowerDataType" list holding such an element
// with a "sppower_battery_health_info" object. Invalid UTF-8 is replaced
// before parsing.
std::optional<BatteryProfile> parsePowerProfile(std::string_view json);

// "DesignCapacity" and "FullChargeCapacity" of `ioreg -r -c AppleSmartBattery
// -l`, each the first `"Key" = digits` in the text (top level or inside
// "BatteryData", whichever comes first).
BatteryCapacities parseBatteryRegistry(std::string_view text);

// The battery facts of a Mac from system_profiler and ioreg. `tools` must
// outlive the source.
std::unique_ptr<BatterySource> makeMacosBatterySource(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
