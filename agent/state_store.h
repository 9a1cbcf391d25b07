#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vesk {

// One memory sample: "at", "free", "compressed" (a member may be missing in
// what an older run stored).
using MemorySample = std::map<std::string, double>;

// The agent's small per-user key-value store of check state. Writes are kept
// until save(), so a run that stops midway leaves the previous run's state.
class StateStore {
 public:
  virtual ~StateStore() = default;
  virtual std::vector<std::string> readStrings(std::string_view key) = 0;
  virtual void writeStrings(std::string_view key, const std::vector<std::string>& values) = 0;
  virtual bool readBool(std::string_view key) = 0;
  virtual void writeBool(std::string_view key, bool value) = 0;
  virtual std::vector<MemorySample> readSamples(std::string_view key) = 0;
  virtual void writeSamples(std::string_view key, const std::vector<MemorySample>& samples) = 0;
  // Stores what this run wrote. Whether it reached the disk is not reported:
  // no check's result depends on it.
  virtual void save() = 0;
};

// A JSON document in one per-user file, read once at the first read or write
// and replaced atomically and durably by save() when something was written. A
// corrupt file or a value of another shape reads as empty and is replaced.
class FileStateStore final : public StateStore {
 public:
  explicit FileStateStore(std::filesystem::path file);
  ~FileStateStore() override;

  std::vector<std::string> readStrings(std::string_view key) override;
  void writeStrings(std::string_view key, const std::vector<std::string>& values) override;
  bool readBool(std::string_view key) override;
  void writeBool(std::string_view key, bool value) override;
  std::vector<MemorySample> readSamples(std::string_view key) override;
  void writeSamples(std::string_view key, const std::vector<MemorySample>& samples) override;
  void save() override;

 private:
  const nlohmann::json* valueOf(std::string_view key);
  void store(std::string_view key, nlohmann::json value);
  nlohmann::json& document();

  std::filesystem::path file_;
  std::unique_ptr<nlohmann::json> document_;  // read on first use
  bool changed_ = false;
};

// Keys of the check state.
inline constexpr std::string_view kKernelPanicSeenKey = "kernelPanicSeen";
inline constexpr std::string_view kKernelPanicInitialScanDoneKey = "kernelPanicInitialScanDone";
inline constexpr std::string_view kDiskIOSeenKey = "diskIOSeen";
inline constexpr std::string_view kMemoryPressureSamplesKey = "memoryPressureSamples";

// Adds `seen` to the stored list under `key`, sorts ascending and keeps the
// greatest `limit` entries.
void updateSeenList(StateStore& store, std::string_view key, const std::vector<std::string>& seen,
                    std::size_t limit);

}  // namespace vesk
