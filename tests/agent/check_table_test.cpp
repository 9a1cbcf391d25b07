#include "agent/check_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "support/fake_clock.h"
#include "support/fake_tool_runner.h"
#include "support/memory_state_store.h"
#include "support/test_support.h"

namespace vesk {
namespace {

[[noreturn]] void fail() {
  throw std::filesystem::filesystem_error("directory iterator cannot advance", std::make_error_code(std::errc::io_error));
}

// Sources whose every query throws; the wording they give stays readable.
class ThrowingInventory final : public InventorySource {
 public:
  OsVersionFacts osVersion() override { fail(); }
  HardwareFacts hardware() override { fail(); }
  std::optional<std::int64_t> bootTimeSeconds() override { fail(); }
  ConsoleFacts consoleUser() override { fail(); }
};
class ThrowingStorage final : public StorageSource {
 public:
  std::optional<VolumeCapacity> startupVolumeCapacity() override { fail(); }
  std::optional<std::string> smartStatusText() override { fail(); }
};
class ThrowingLogs final : public LogSource {
 public:
  bool storageErrorLines(const ToolLineHandler&) override { fail(); }
  bool malwareLines(const ToolLineHandler&) override { fail(); }
  MalwareWording malwareWording() const override { return {"ClamAV", "machine"}; }
};
class ThrowingMemory final : public MemorySource {
 public:
  std::optional<std::int64_t> freePercent() override { fail(); }
  std::optional<std::uint64_t> physicalBytes() override { fail(); }
  std::optional<std::int64_t> compressedBytes() override { fail(); }
};
class ThrowingCrashReports final : public CrashReportSource {
 public:
  PanicFacts panicReports() override { fail(); }
  std::optional<std::vector<CrashReport>> crashReports(std::chrono::system_clock::time_point) override { fail(); }
};
class ThrowingBattery final : public BatterySource {
 public:
  std::optional<BatteryProfile> profile() override { fail(); }
  std::optional<BatteryCapacities> capacities() override { fail(); }
  std::string machineNoun() const override { return "computer"; }
};
class ThrowingEncryption final : public EncryptionSource {
 public:
  std::optional<EncryptionState> state() override { fail(); }
  std::string componentName() const override { return "Disk encryption (dm-crypt)"; }
};
class ThrowingNetwork final : public NetworkSource {
 public:
  NetworkFacts facts() override { fail(); }
};

TEST(CheckTable, ACheckThatThrowsReportsItsUnavailableSentenceAndTheRunGoesOn) {
  test::TemporaryFolder root;
  Paths paths;
  paths.root = root.path();
  paths.toolRoot = root.path();
  paths.home = root / "home";
  test::FakeToolRunner tools;
  test::FakeClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1714558830}}};
  test::MemoryStateStore state;
  state.strings["kernelPanicSeen"] = {"earlier.panic"};
  CheckSources sources;
  sources.inventory = std::make_unique<ThrowingInventory>();
  sources.storage = std::make_unique<ThrowingStorage>();
  sources.logs = std::make_unique<ThrowingLogs>();
  sources.memory = std::make_unique<ThrowingMemory>();
  sources.crashReports = std::make_unique<ThrowingCrashReports>();
  sources.battery = std::make_unique<ThrowingBattery>();
  sources.encryption = std::make_unique<ThrowingEncryption>();
  sources.network = std::make_unique<ThrowingNetwork>();
  CheckContext context{paths, tools, clock, state, sources, "x86_64"};

  const std::vector<Check> checks = runChecks(context);

  const auto unknown = [](const char* id, const char* summary) { return Check{id, "unknown", summary, {}}; };
  const std::vector<Check> want = {
      unknown("os.version", "Operating system version unavailable"),
      unknown("hardware.inventory", "Hardware information unavailable"),
      unknown("system.uptime", "Uptime unavailable"),
      unknown("storage.capacity", "Startup volume capacity unavailable"),
      unknown("storage.smart_status", "SMART status is unavailable for the startup disk"),
      unknown("storage.io_errors", "Storage error logs are unavailable"),
      unknown("system.memory_pressure", "Memory pressure indicators are unavailable"),
      unknown("applications.crashes", "Application crash reports are unavailable"),
      unknown("security.xprotect", "ClamAV detection logs are unavailable"),
      unknown("battery.health", "Battery health is unavailable or this computer has no battery"),
      unknown("security.filevault", "Disk encryption (dm-crypt) status unavailable"),
      unknown("network.addresses", "Network addresses unavailable"),
      unknown("user.console", "No interactive user is signed in"),
      Check{"system.kernel_panic", "unknown", "Kernel panic reports are unavailable", {{"count", "0"}}},
      // Nothing of its own to throw: it runs as always and finds no bundle.
      unknown("daylite.version", "Daylite version unavailable in standard locations"),
  };
  EXPECT_EQ(checks, want);
  // A check that could not run forgets nothing it had remembered.
  EXPECT_EQ(state.writes, 0);
  EXPECT_EQ(state.strings["kernelPanicSeen"], std::vector<std::string>{"earlier.panic"});
}

}  // namespace
}  // namespace vesk
