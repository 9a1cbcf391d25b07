#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// One memory sample: "at", "free", "compressed" (a member may be missing in
// what an older run stored).
using MemorySample = std::map<std::string, double>;

// The agent's small per-user key-value store of check state.
class StateStore {
 public:
  virtual ~StateStore() = default;
  virtual std::vector<std::string> readStrings(std::string_view key) = 0;
  virtual void writeStrings(std::string_view key, const std::vector<std::string>& values) = 0;
  virtual bool readBool(std::string_view key) = 0;
  virtual void writeBool(std::string_view key, bool value) = 0;
  virtual std::vector<MemorySample> readSamples(std::string_view key) = 0;
  virtual void writeSamples(std::string_view key, const std::vector<MemorySample>& samples) = 0;
};

// A JSON document in one per-user file, replaced atomically and durably on
// every write. A corrupt file or a value of another shape reads as empty and
// is replaced by the next write.
class FileStateStore final : public StateStore {
 public:
  explicit FileStateStore(std::filesystem::path file);

  std::vector<std::string> readStrings(std::string_view key) override;
  void writeStrings(std::string_view key, const std::vector<std::string>& values) override;
  bool readBool(std::string_view key) override;
  void writeBool(std::string_view key, bool value) override;
  std::vector<MemorySample> readSamples(std::string_view key) override;
  void writeSamples(std::string_view key, const std::vector<MemorySample>& samples) override;

 private:
  std::filesystem::path file_;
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
