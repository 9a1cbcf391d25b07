/*
 * Produces a fallback result for each row of the check table without measuring the machine again.
 * Most functions put a source that finds nothing on the stack and run the check's ordinary judging
 * function over it, or pass that function empty facts directly where it takes no source. Two build
 * their result by hand. From the context they take only the clock and, for three checks, a piece
 * of wording.
 */
#include "agent/unavailable_checks.h"

namespace vesk::unavailable {
namespace {

// Reads as empty, forgets what is written.
class NoState final : public StateStore {
 public:
  std::vector<std::string> readStrings(std::string_view) override { return {}; }
  void writeStrings(std::string_view, const std::vector<std::string>&) override {}
  bool readBool(std::string_view) override { return false; }
  void writeBool(std::string_view, bool) override {}
  std::vector<MemorySample> readSamples(std::string_view) override { return {}; }
  void writeSamples(std::string_view, const std::vector<MemorySample>&) override {}
  void save() override {}
};

// Absent values, not zeros: zero bytes free would be a measurement, while nullopt says that none
// was taken.
class NoStorage final : public StorageSource {
 public:
  std::optional<VolumeCapacity> startupVolumeCapacity() override { return std::nullopt; }
  std::optional<std::string> smartStatusText() override { return std::nullopt; }
};

class NoLogs final : public LogSource {
 public:
  explicit NoLogs(MalwareWording wording) : wording_(std::move(wording)) {}
  // The handler is never called, so the judging function gets false and not a single line to read.
  bool storageErrorLines(const ToolLineHandler&) override { return false; }
  bool malwareLines(const ToolLineHandler&) override { return false; }
  MalwareWording malwareWording() const override { return wording_; }

 private:
  MalwareWording wording_;
};

class NoMemory final : public MemorySource {
 public:
  std::optional<std::int64_t> freePercent() override { return std::nullopt; }
  std::optional<std::uint64_t> physicalBytes() override { return std::nullopt; }
  std::optional<std::int64_t> compressedBytes() override { return std::nullopt; }
};

// The two answers differ in kind: panics come back as default-constructed facts, crashes as
// nullopt, because an empty vector would be a present list that holds no reports.
class NoCrashReports final : public CrashReportSource {
 public:
  PanicFacts panicReports() override { return {}; }
  std::optional<std::vector<CrashReport>> crashReports(std::chrono::system_clock::time_point) override {
    return std::nullopt;
  }
};

class NoBattery final : public BatterySource {
 public:
  explicit NoBattery(std::string machineNoun) : machineNoun_(std::move(machineNoun)) {}
  std::optional<BatteryProfile> profile() override { return std::nullopt; }
  std::optional<BatteryCapacities> capacities() override { return std::nullopt; }
  std::string machineNoun() const override { return machineNoun_; }

 private:
  std::string machineNoun_;
};

class NoEncryption final : public EncryptionSource {
 public:
  explicit NoEncryption(std::string componentName) : componentName_(std::move(componentName)) {}
  std::optional<EncryptionState> state() override { return std::nullopt; }
  std::string componentName() const override { return componentName_; }

 private:
  std::string componentName_;
};

// The status is fixed and the last field stays empty, so a caller chooses only the id and the
// sentence.
Check unknownCheck(std::string id, std::string summary) {
  return Check{std::move(id), kStatusUnknown, std::move(summary), {}};
}

}  // namespace

// The two checks that never judge missing facts have no sentence of their own.
Check osVersion(CheckContext&) { return unknownCheck("os.version", "Operating system version unavailable"); }
Check hardwareInventory(CheckContext&) {
  return unknownCheck("hardware.inventory", "Hardware information unavailable");
}

Check uptime(CheckContext& c) { return uptimeCheck(std::nullopt, c.clock.now()); }

Check storageCapacity(CheckContext&) {
  NoStorage nothing;
  return storageCapacityCheck(nothing);
}

Check smartStatus(CheckContext&) {
  NoStorage nothing;
  return smartStatusCheck(nothing);
}

// The default wording means the real log source is not consulted here, unlike in xprotect.
Check storageIOErrors(CheckContext&) {
  NoLogs nothing{MalwareWording{}};
  NoState state;
  return storageIOErrorsCheck(nothing, state);
}

// Samples the judging function asks for come back as none, and samples it writes are gone when
// this call returns.
Check memoryPressure(CheckContext& c) {
  NoMemory nothing;
  NoState state;
  return memoryPressureCheck(nothing, state, c.clock);
}

Check appCrashes(CheckContext& c) {
  NoCrashReports nothing;
  return appCrashesCheck(nothing, c.clock);
}

// Dereferences c.sources.logs, so that source must be set even when its check could not run. Only
// its wording is asked for; no log lines are read.
Check xprotect(CheckContext& c) {
  NoLogs nothing{c.sources.logs->malwareWording()};
  return xprotectCheck(nothing);
}

// The noun is copied out of the real battery source first; the judging function then sees that
// noun with no profile and no capacities.
Check batteryHealth(CheckContext& c) {
  NoBattery nothing{c.sources.battery->machineNoun()};
  return batteryHealthCheck(nothing);
}

Check fileVault(CheckContext& c) {
  NoEncryption nothing{c.sources.encryption->componentName()};
  return fileVaultCheck(nothing);
}

Check networkAddresses(CheckContext&) { return networkAddressesCheck(NetworkFacts{}); }
Check consoleUser(CheckContext&) { return consoleUserCheck(ConsoleFacts{}); }

// Panic facts and remembered state are both empty here, while the clock is still the context's
// own.
Check kernelPanic(CheckContext& c) {
  NoCrashReports nothing;
  NoState state;
  return kernelPanicCheck(nothing, state, c.clock);
}

Check dayliteVersion(CheckContext&) { return dayliteVersionCheck(std::nullopt); }

}  // namespace vesk::unavailable
