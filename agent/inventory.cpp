#include "agent/inventory.h"

#include <cmath>
#include <vector>


namespace vesk {
namespace {

Check unknownCheck(std::string id, std::string summary) {
  return Check{std::move(id), kStatusUnknown, std::move(summary), {}};
}

}  // namespace

std::string threePartVersion(std::int64_t major, std::int64_t minor, std::int64_t patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

Check osVersionCheck(const OsVersionFacts& facts) {
  // Without a version the system is named alone: a number from elsewhere
  // (the kernel's, say) would be a wrong version.
  Check check{"os.version", kStatusOk, facts.systemName, {}};
  if (facts.version) {
    check.summary += " " + *facts.version;
    check.metrics["version"] = *facts.version;
  }
  if (facts.build) check.metrics["build"] = *facts.build;
  return check;
}

Check hardwareInventoryCheck(const HardwareFacts& facts, const std::string& architecture,
                             const std::optional<std::string>& appVersion) {
  Check check{"hardware.inventory", kStatusOk, "Hardware information collected", {}};
  auto& metrics = check.metrics;
  metrics["architecture"] = architecture;
  if (facts.memoryBytes) metrics["memoryBytes"] = std::to_string(*facts.memoryBytes);
  if (facts.modelIdentifier) metrics["modelIdentifier"] = *facts.modelIdentifier;
  if (facts.processor) metrics["processor"] = *facts.processor;
  if (const auto name = facts.overview.find("machine_name"); name != facts.overview.end()) {
    metrics["modelName"] = name->second;
  }
  // The chip name of the hardware overview is more telling than the kernel's.
  if (const auto chip = facts.overview.find("chip_type"); chip != facts.overview.end()) {
    metrics["processor"] = chip->second;
  }
  if (appVersion) metrics["appVersion"] = *appVersion;
  if (facts.serialNumber) metrics["serialNumber"] = *facts.serialNumber;
  return check;
}

std::string formatUptime(double seconds) {
  if (seconds < 60) return "under a minute";
  const auto totalMinutes = static_cast<std::int64_t>(seconds / 60);
  struct Unit {
    std::int64_t value;
    const char* suffix;
  };
  const std::vector<Unit> units = {
      {totalMinutes / (24 * 60), "d"}, {totalMinutes / 60 % 24, "h"}, {totalMinutes % 60, "m"}};
  // The largest non-zero unit, then the next one when it is not zero.
  std::size_t first = 0;
  while (units[first].value == 0) ++first;
  std::string text = std::to_string(units[first].value) + units[first].suffix;
  if (first + 1 < units.size() && units[first + 1].value != 0) {
    text += " " + std::to_string(units[first + 1].value) + units[first + 1].suffix;
  }
  return text;
}

Check uptimeCheck(std::optional<std::int64_t> bootTimeSeconds,
                  std::chrono::system_clock::time_point now) {
  if (!bootTimeSeconds || *bootTimeSeconds < 1) return unknownCheck("system.uptime", "Uptime unavailable");
  const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  const double uptime = nowSeconds - static_cast<double>(*bootTimeSeconds);
  if (uptime < 0) return unknownCheck("system.uptime", "Uptime unavailable");
  return Check{"system.uptime",
               kStatusOk,
               "Uptime: " + formatUptime(uptime),
               {{"uptimeSeconds", std::to_string(static_cast<std::int64_t>(std::floor(uptime)))}}};
}

Check consoleUserCheck(const ConsoleFacts& facts) {
  if (!facts.ownerUid || *facts.ownerUid == 0 || !facts.accountName || facts.accountName->empty()) {
    return unknownCheck("user.console", "No interactive user is signed in");
  }
  return Check{"user.console",
               kStatusOk,
               "Interactive user: " + *facts.accountName,
               {{"username", *facts.accountName}}};
}

Check dayliteVersionCheck(const std::optional<BundleVersion>& daylite) {
  if (!daylite) return unknownCheck("daylite.version", "Daylite version unavailable in standard locations");
  Check check{"daylite.version", kStatusOk, "Daylite " + daylite->shortVersion,
              {{"version", daylite->shortVersion}}};
  if (daylite->build) check.metrics["build"] = *daylite->build;
  return check;
}

}  // namespace vesk
