// The checks themselves over fake sources whose every answer comes from the
// input: a fact present or missing, any number, any text. Whatever the
// sources say, a check gives one of the four statuses and the report holding
// it encodes and decodes. The first byte picks the check.
#include <string>
#include <vector>

#include "agent/battery.h"
#include "agent/computer_name.h"
#include "agent/crash_reports.h"
#include "agent/filevault.h"
#include "agent/inventory.h"
#include "agent/log_checks.h"
#include "agent/memory_pressure.h"
#include "agent/network.h"
#include "agent/storage.h"
#include "common/report/report_json.h"
#include "fuzz/fuzz_input.h"
#include "support/fake_clock.h"
#include "support/memory_state_store.h"

namespace {

using namespace vesk;
using fuzz::FuzzInput;
using Time = std::chrono::system_clock::time_point;

template <typename T>
std::optional<T> maybeInteger(FuzzInput& input) {
  if (!input.flag()) return std::nullopt;
  return input.integer<T>();
}

std::optional<std::string> maybeText(FuzzInput& input) {
  if (!input.flag()) return std::nullopt;
  return std::string(input.text());
}

Time someTime(FuzzInput& input) { return Time(std::chrono::seconds(input.integer<std::int32_t>())); }

class InputStorage final : public StorageSource {
 public:
  explicit InputStorage(FuzzInput& input) : input_(input) {}
  std::optional<VolumeCapacity> startupVolumeCapacity() override {
    if (!input_.flag()) return std::nullopt;
    return VolumeCapacity{maybeInteger<std::uint64_t>(input_), maybeInteger<std::uint64_t>(input_)};
  }
  std::optional<std::string> smartStatusText() override { return maybeText(input_); }

 private:
  FuzzInput& input_;
};

class InputLogs final : public LogSource {
 public:
  explicit InputLogs(FuzzInput& input) : input_(input) {}
  bool storageErrorLines(const ToolLineHandler& onLine) override { return lines(onLine); }
  bool malwareLines(const ToolLineHandler& onLine) override { return lines(onLine); }
  MalwareWording malwareWording() const override { return {"ClamAV", "machine"}; }

 private:
  bool lines(const ToolLineHandler& onLine) {
    const bool available = input_.flag();
    for (auto count = input_.byte(); count > 0 && !input_.empty(); --count) onLine(input_.text());
    return available;
  }
  FuzzInput& input_;
};

class InputMemory final : public MemorySource {
 public:
  explicit InputMemory(FuzzInput& input) : input_(input) {}
  std::optional<std::int64_t> freePercent() override { return maybeInteger<std::int8_t>(input_); }
  std::optional<std::uint64_t> physicalBytes() override { return maybeInteger<std::uint64_t>(input_); }
  std::optional<std::int64_t> compressedBytes() override { return maybeInteger<std::int64_t>(input_); }

 private:
  FuzzInput& input_;
};

class InputBattery final : public BatterySource {
 public:
  explicit InputBattery(FuzzInput& input) : input_(input) {}
  std::optional<BatteryProfile> profile() override {
    if (!input_.flag()) return std::nullopt;
    BatteryProfile profile;
    profile.condition = maybeText(input_);
    profile.cycleText = maybeText(input_);
    profile.maximumCapacityPercent = maybeInteger<std::int64_t>(input_);
    return profile;
  }
  std::optional<BatteryCapacities> capacities() override {
    if (!input_.flag()) return std::nullopt;
    return BatteryCapacities{maybeInteger<std::int64_t>(input_), maybeInteger<std::int64_t>(input_)};
  }
  std::string machineNoun() const override { return "computer"; }

 private:
  FuzzInput& input_;
};

class InputEncryption final : public EncryptionSource {
 public:
  explicit InputEncryption(FuzzInput& input) : input_(input) {}
  std::optional<EncryptionState> state() override {
    switch (input_.choice(4)) {
      case 0: return EncryptionState::enabled;
      case 1: return EncryptionState::disabled;
      case 2: return EncryptionState::unknown;
      default: return std::nullopt;
    }
  }
  std::string componentName() const override { return "Disk encryption (dm-crypt)"; }

 private:
  FuzzInput& input_;
};

class InputCrashes final : public CrashReportSource {
 public:
  explicit InputCrashes(FuzzInput& input) : input_(input) {}
  PanicFacts panicReports() override {
    PanicFacts facts;
    facts.anyFolderReadable = input_.flag();
    for (auto count = input_.byte() % 8; count > 0; --count) {
      facts.entries.push_back({std::string(input_.text()), someTime(input_)});
    }
    return facts;
  }
  std::optional<std::vector<CrashReport>> crashReports(Time) override {
    if (!input_.flag()) return std::nullopt;
    std::vector<CrashReport> reports;
    for (auto count = input_.byte() % 8; count > 0; --count) {
      const auto name = input_.text();
      const auto bundle = input_.text();
      reports.push_back(makeCrashReport(name, bundle, someTime(input_)));
    }
    return reports;
  }

 private:
  FuzzInput& input_;
};

std::vector<AddressEntry> addressEntries(FuzzInput& input) {
  std::vector<AddressEntry> entries;
  for (auto count = input.byte() % 8; count > 0; --count) {
    entries.push_back({std::string(input.text()), std::string(input.text())});
  }
  return entries;
}

Check runOneCheck(FuzzInput& input) {
  test::MemoryStateStore state;
  if (input.flag()) state.strings[std::string(kKernelPanicSeenKey)] = {std::string(input.text())};
  state.bools[std::string(kKernelPanicInitialScanDoneKey)] = input.flag();
  const test::FakeClock clock(someTime(input));
  switch (input.choice(15)) {
    case 0: {
      InputStorage storage(input);
      return storageCapacityCheck(storage);
    }
    case 1: {
      InputStorage storage(input);
      return smartStatusCheck(storage);
    }
    case 2: {
      InputLogs logs(input);
      return storageIOErrorsCheck(logs, state);
    }
    case 3: {
      InputLogs logs(input);
      return xprotectCheck(logs);
    }
    case 4: {
      InputMemory memory(input);
      for (auto count = input.byte() % 4; count > 0; --count) {
        state.samples[std::string(kMemoryPressureSamplesKey)].push_back(
            {{"at", input.integer<std::int32_t>()},
             {"free", input.integer<std::int8_t>()},
             {"compressed", input.integer<std::int32_t>() * 1024.0}});
      }
      return memoryPressureCheck(memory, state, clock);
    }
    case 5: {
      InputBattery battery(input);
      return batteryHealthCheck(battery);
    }
    case 6: {
      InputEncryption encryption(input);
      return fileVaultCheck(encryption);
    }
    case 7: {
      NetworkFacts facts;
      if (input.flag()) facts.addresses = addressEntries(input);
      facts.defaultRouteInterface = maybeText(input);
      for (auto count = input.byte() % 4; count > 0; --count) facts.adapters[std::string(input.text())] = input.text();
      for (auto count = input.byte() % 4; count > 0; --count) facts.preferredInterfaces.insert(std::string(input.text()));
      return networkAddressesCheck(facts);
    }
    case 8: {
      OsVersionFacts facts;
      facts.systemName = input.text();
      facts.version = maybeText(input);
      facts.build = maybeText(input);
      return osVersionCheck(facts);
    }
    case 9: {
      HardwareFacts facts;
      facts.memoryBytes = maybeInteger<std::uint64_t>(input);
      facts.modelIdentifier = maybeText(input);
      facts.processor = maybeText(input);
      facts.serialNumber = maybeText(input);
      for (auto count = input.byte() % 4; count > 0; --count) facts.overview[std::string(input.text())] = input.text();
      return hardwareInventoryCheck(facts, "x86_64", maybeText(input));
    }
    case 10:
      return uptimeCheck(maybeInteger<std::int64_t>(input), clock.now());
    case 11: {
      ConsoleFacts facts{maybeInteger<std::uint32_t>(input), maybeText(input)};
      return consoleUserCheck(facts);
    }
    case 12: {
      std::optional<BundleVersion> daylite;
      if (input.flag()) daylite = BundleVersion{std::string(input.text()), maybeText(input)};
      return dayliteVersionCheck(daylite);
    }
    case 13: {
      InputCrashes crashes(input);
      return kernelPanicCheck(crashes, state, clock);
    }
    default: {
      InputCrashes crashes(input);
      return appCrashesCheck(crashes, clock);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const Check check = runOneCheck(input);
  fuzz::require(check.status == kStatusOk || check.status == kStatusWarning || check.status == kStatusError ||
                check.status == kStatusUnknown);
  MonitoringReport report;
  report.reportId = *Uuid::parse("0b9f8d6e-3c1a-4e55-9a6b-7d2c1e0f4a38");
  report.collectedAt = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1};
  report.checks.push_back(check);
  fuzz::require(decodeReport(encodeReport(report)).has_value());
  return 0;
}
