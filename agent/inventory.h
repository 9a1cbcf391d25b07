#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/report/monitoring_report.h"

namespace vesk {

// Facts the five inventory checks rely on. A platform source gathers them;
// the functions below turn them into checks identically on every platform.

struct OsVersionFacts {
  std::string systemName;  // "macOS", or the Linux distribution's name
  // "major.minor.patch" ("14.5.0", "24.04.0"); nothing when the system
  // states no version number.
  std::optional<std::string> version;
  std::optional<std::string> build;
};

// "14.5.0": the three numbers as a macOS version is written.
std::string threePartVersion(std::int64_t major, std::int64_t minor, std::int64_t patch);

struct HardwareFacts {
  std::optional<std::uint64_t> memoryBytes;
  std::optional<std::string> modelIdentifier;     // e.g. "MacBookPro18,3"
  std::optional<std::string> processor;           // the kernel's processor name
  std::map<std::string, std::string> overview;    // hardware overview; "machine_name", "chip_type" used
  std::optional<std::string> serialNumber;
};

struct ConsoleFacts {
  std::optional<std::uint32_t> ownerUid;   // who is signed in at the console; 0 means nobody
  std::optional<std::string> accountName;  // that user's entry in the user database
};

struct BundleVersion {
  std::string shortVersion;          // CFBundleShortVersionString
  std::optional<std::string> build;  // CFBundleVersion
};

// Where a platform obtains the inventory facts.
class InventorySource {
 public:
  virtual ~InventorySource() = default;
  virtual OsVersionFacts osVersion() = 0;
  virtual HardwareFacts hardware() = 0;
  // Boot time in whole seconds since 1970; nothing when unreadable.
  virtual std::optional<std::int64_t> bootTimeSeconds() = 0;
  virtual ConsoleFacts consoleUser() = 0;
};

Check osVersionCheck(const OsVersionFacts& facts);
// `architecture` is what the agent was built for; `appVersion` the installed
// menu-bar application's version.
Check hardwareInventoryCheck(const HardwareFacts& facts, const std::string& architecture,
                             const std::optional<std::string>& appVersion);
Check uptimeCheck(std::optional<std::int64_t> bootTimeSeconds,
                  std::chrono::system_clock::time_point now);
Check consoleUserCheck(const ConsoleFacts& facts);
Check dayliteVersionCheck(const std::optional<BundleVersion>& daylite);

// "under a minute", else days, hours and minutes, largest first, at most two
// non-zero units, abbreviated ("3d 4h", "2h 5m", "7m").
std::string formatUptime(double seconds);

}  // namespace vesk
