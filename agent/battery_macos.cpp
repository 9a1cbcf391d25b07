#include "agent/battery_macos.h"

#include <nlohmann/json.hpp>

#include <string>

#include "agent/numbers.h"
#include "agent/tool_paths.h"
#include "common/utf8.h"

namespace vesk {
namespace {

class MacosBatterySource final : public BatterySource {
 public:
  MacosBatterySource(const Paths& paths, ToolRunner& tools) : paths_(paths), tools_(tools) {}

  std::optional<BatteryProfile> profile() override {
    const ToolResult result =
        tools_.run(paths_.tool(tools::kSystemProfiler).string(), {"-json", "SPPowerDataType"});
    if (!result.launched || result.exitStatus != 0) return std::nullopt;
    return parsePowerProfile(result.output);
  }

  std::optional<BatteryCapacities> capacities() override {
    const ToolResult result =
        tools_.run(paths_.tool(tools::kIoreg).string(), {"-r", "-c", "AppleSmartBattery", "-l"});
    if (!result.launched) return std::nullopt;
    // A failed dump only costs the capacities.
    if (result.exitStatus != 0) return BatteryCapacities{};
    return parseBatteryRegistry(result.output);
  }

  std::string machineNoun() const override { return "Mac"; }

 private:
  Paths paths_;
  ToolRunner& tools_;
};

}  // namespace

std::optional<BatteryProfile> parsePowerProfile(std::string_view text) {
  using nlohmann::json;
  const json document = json::parse(sanitizeUtf8(text), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  const auto list = document.find("SPPowerDataType");
  if (list == document.end() || !list->is_array()) return std::nullopt;

  const json* battery = nullptr;
  for (const json& element : *list) {
    if (!element.is_object()) continue;
    const auto name = element.find("_name");
    if (name != element.end() && name->is_string() && name->get_ref<const std::string&>() == "spbattery_information") {
      battery = &element;
      break;
    }
  }
  if (battery == nullptr) return std::nullopt;
  const auto details = battery->find("sppower_battery_health_info");
  if (details == battery->end() || !details->is_object()) return std::nullopt;

  BatteryProfile profile;
  if (const auto health = details->find("sppower_battery_health");
      health != details->end() && health->is_string()) {
    profile.condition = health->get<std::string>();
  }
  if (const auto cycles = details->find("sppower_battery_cycle_count"); cycles != details->end()) {
    if (cycles->is_string()) {
      profile.cycleText = cycles->get<std::string>();
    } else if (cycles->is_number_unsigned()) {
      profile.cycleText = std::to_string(cycles->get<std::uint64_t>());
    } else if (cycles->is_number_integer()) {
      profile.cycleText = std::to_string(cycles->get<std::int64_t>());
    } else if (cycles->is_number_float()) {
      // JSON's own decimal form ("312.0"), which is not a whole count.
      profile.cycleText = cycles->dump();
    }
  }
  if (const auto maximum = details->find("sppower_battery_health_maximum_capacity");
      maximum != details->end() && maximum->is_string()) {
    profile.maximumCapacityPercent = firstInteger(maximum->get_ref<const std::string&>());
  }
  return profile;
}

BatteryCapacities parseBatteryRegistry(std::string_view text) {
  const std::string dump = sanitizeUtf8(text);
  return BatteryCapacities{quotedKeyInteger(dump, "DesignCapacity"), quotedKeyInteger(dump, "FullChargeCapacity")};
}

std::unique_ptr<BatterySource> makeMacosBatterySource(const Paths& paths, ToolRunner& tools) {
  return std::make_unique<MacosBatterySource>(paths, tools);
}

}  // namespace vesk
