#include "agent/battery.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "common/decimal.h"
#include "common/text.h"

namespace vesk {
namespace {

constexpr const char* kCheckId = "battery.health";

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

}  // namespace

std::int64_t capacityPercentOf(std::int64_t full, std::int64_t design) {
  // 128-bit so that no capacity a registry can report overflows the product.
  const __int128 numerator = static_cast<__int128>(full) * 100;
  const __int128 quotient = numerator / design;
  const __int128 remainder = numerator % design;
  // Round half away from zero: both operands are positive here.
  const __int128 rounded = remainder * 2 >= design ? quotient + 1 : quotient;
  constexpr __int128 kLargest = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::min(rounded, kLargest));
}

Check batteryHealthCheck(BatterySource& source) {
  const Check unavailable{kCheckId, kStatusUnknown,
                          "Battery health is unavailable or this " + source.machineNoun() + " has no battery",
                          {}};

  const std::optional<BatteryProfile> profile = source.profile();
  if (!profile) return unavailable;

  Check check{kCheckId, kStatusUnknown, "", {}};
  if (profile->cycleText && parseSignedDecimal(*profile->cycleText, std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max())) {
    check.metrics["cycleCount"] = *profile->cycleText;
  }

  const std::optional<BatteryCapacities> capacities = source.capacities();
  if (!capacities) return unavailable;

  std::optional<std::int64_t> design, full;
  if (capacities->designCapacity && *capacities->designCapacity > 0) {
    design = capacities->designCapacity;
    check.metrics["designCapacitymAh"] = std::to_string(*design);
  }
  if (capacities->fullChargeCapacity && *capacities->fullChargeCapacity > 0) {
    full = capacities->fullChargeCapacity;
    check.metrics["maximumCapacitymAh"] = std::to_string(*full);
  }

  if (design && full) {
    check.metrics["capacityPercent"] = std::to_string(capacityPercentOf(*full, *design));
  } else if (profile->maximumCapacityPercent) {
    check.metrics["capacityPercent"] = std::to_string(*profile->maximumCapacityPercent);
  }

  std::string condition;
  if (profile->condition) condition = std::string(trimWhitespace(*profile->condition));
  if (!condition.empty()) check.metrics["condition"] = condition;

  if (check.metrics.empty()) {
    check.summary = "Battery health details are unavailable";
    return check;
  }

  const std::string lower = lowerAscii(condition);
  if (containsAny(lower, {"service", "replace", "fail"})) {
    check.status = kStatusWarning;
    check.summary = "Battery service is recommended";
  } else if (containsAny(lower, {"normal", "good"})) {
    check.status = kStatusOk;
    check.summary = "Battery health is normal";
  } else {
    check.status = kStatusUnknown;
    check.summary = "Battery condition could not be confirmed";
  }
  return check;
}

}  // namespace vesk
