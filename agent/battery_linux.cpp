#include "agent/battery_linux.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "agent/system_file.h"
#include "common/decimal.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vesk {
namespace linux_battery {
namespace {

// The attribute files the battery facts are read from.
constexpr const char* kAttributeNames[] = {
    "type",         "scope",       "present",           "health",
    "cycle_count",  "charge_full", "charge_full_design", "energy_full",
    "energy_full_design", "voltage_min_design", "voltage_max_design",
};

std::optional<std::int64_t> integerAttribute(const Attributes& attributes, const std::string& name) {
  const auto found = attributes.find(name);
  if (found == attributes.end()) return std::nullopt;
  return parseSignedDecimal(found->second, std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max());
}

std::optional<std::int64_t> positiveAttribute(const Attributes& attributes, const std::string& name) {
  const auto value = integerAttribute(attributes, name);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

// numerator / denominator to the nearest whole number, halves up; both positive.
std::int64_t roundedQuotient(__int128 numerator, __int128 denominator) {
  const __int128 quotient = numerator / denominator;
  const __int128 rounded = (numerator % denominator) * 2 >= denominator ? quotient + 1 : quotient;
  constexpr __int128 kLargest = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::min(rounded, kLargest));
}

// One capacity in mAh from its charge_* or energy_* attribute. A value the
// driver reports as 0 or garbage is passed on as "not reported".
std::optional<std::int64_t> capacityMilliampHours(const Attributes& attributes, const std::string& suffix,
                                                  std::optional<std::int64_t> designMicrovolts) {
  if (attributes.count("charge_" + suffix)) {
    const auto microampHours = positiveAttribute(attributes, "charge_" + suffix);
    if (!microampHours) return std::nullopt;
    return roundedQuotient(*microampHours, 1000);
  }
  const auto microwattHours = positiveAttribute(attributes, "energy_" + suffix);
  if (!microwattHours || !designMicrovolts) return std::nullopt;
  // µWh / µV = Ah; times 1000 for mAh.
  return roundedQuotient(static_cast<__int128>(*microwattHours) * 1000, *designMicrovolts);
}

}  // namespace

bool isSystemBattery(const Attributes& attributes) {
  const auto type = attributes.find("type");
  if (type == attributes.end() || type->second != "Battery") return false;
  const auto scope = attributes.find("scope");
  if (scope != attributes.end() && lowerAscii(scope->second) == "device") return false;
  const auto present = integerAttribute(attributes, "present");
  return !(present && *present == 0);
}

BatteryProfile batteryProfile(const Attributes& attributes) {
  BatteryProfile profile;
  if (const auto health = attributes.find("health"); health != attributes.end() && !health->second.empty()) {
    profile.condition = health->second;
  }
  if (const auto cycles = positiveAttribute(attributes, "cycle_count")) {
    profile.cycleText = std::to_string(*cycles);
  }
  // The kernel's "capacity" is the state of charge, not a health figure, so
  // there is no maximum-capacity percentage to offer.
  return profile;
}

BatteryCapacities batteryCapacities(const Attributes& attributes) {
  auto voltage = positiveAttribute(attributes, "voltage_min_design");
  if (!voltage) voltage = positiveAttribute(attributes, "voltage_max_design");
  return BatteryCapacities{capacityMilliampHours(attributes, "full_design", voltage),
                           capacityMilliampHours(attributes, "full", voltage)};
}

}  // namespace linux_battery

namespace {

using linux_battery::Attributes;

Attributes readAttributes(const std::filesystem::path& entry) {
  Attributes attributes;
  for (const char* name : linux_battery::kAttributeNames) {
    if (const auto text = readSystemFile(entry / name)) {
      attributes[name] = std::string(trimWhitespace(sanitizeUtf8(*text)));
    }
  }
  return attributes;
}

class LinuxBatterySource final : public BatterySource {
 public:
  explicit LinuxBatterySource(const Paths& paths) : paths_(paths) {}

  std::optional<BatteryProfile> profile() override {
    const auto battery = systemBattery();
    if (!battery) return std::nullopt;
    return linux_battery::batteryProfile(*battery);
  }

  std::optional<BatteryCapacities> capacities() override {
    const auto battery = systemBattery();
    if (!battery) return std::nullopt;
    return linux_battery::batteryCapacities(*battery);
  }

  std::string machineNoun() const override { return "computer"; }

 private:
  // The first system battery by entry name (BAT0 before BAT1); names are not
  // always BATn ("battery", "CMB0", "macsmc-battery").
  std::optional<Attributes> systemBattery() const {
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(paths_.system("/sys/class/power_supply"), error), end;
         !error && it != end; it.increment(error)) {
      entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      Attributes attributes = readAttributes(entry);
      if (linux_battery::isSystemBattery(attributes)) return attributes;
    }
    return std::nullopt;
  }

  Paths paths_;
};

}  // namespace

std::unique_ptr<BatterySource> makeLinuxBatterySource(const Paths& paths) {
  return std::make_unique<LinuxBatterySource>(paths);
}

}  // namespace vesk
