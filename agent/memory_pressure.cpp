#include "agent/memory_pressure.h"

#include <chrono>
#include <string>
#include <vector>

namespace vesk {
namespace {

bool isLow(const MemorySample& sample, std::uint64_t physicalBytes) {
  const auto free = sample.find("free");
  if (free == sample.end() || free->second > kLowFreePercent || physicalBytes == 0) return false;
  const auto compressed = sample.find("compressed");
  const double bytes = compressed == sample.end() ? 0 : compressed->second;
  return bytes / static_cast<double>(physicalBytes) >= kHeavyCompressionShare;
}

}  // namespace

Check memoryPressureCheck(MemorySource& source, StateStore& state, const Clock& clock) {
  const auto freePercent = source.freePercent();
  if (!freePercent) {
    return Check{"system.memory_pressure", kStatusUnknown, "Memory pressure indicators are unavailable", {}};
  }
  Check check{"system.memory_pressure", kStatusOk, "", {{"freePercent", std::to_string(*freePercent)}}};
  // An unknown size is left out rather than written as 0; no sample can be
  // low without it.
  const std::uint64_t physical = source.physicalBytes().value_or(0);
  if (physical != 0) check.metrics["physicalBytes"] = std::to_string(physical);
  const auto compressed = source.compressedBytes();
  if (compressed) check.metrics["compressedBytes"] = std::to_string(*compressed);

  const double now = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
  std::vector<MemorySample> samples = state.readSamples(kMemoryPressureSamplesKey);
  samples.push_back({{"at", now},
                     {"free", static_cast<double>(*freePercent)},
                     {"compressed", compressed ? static_cast<double>(*compressed) : 0.0}});
  std::vector<MemorySample> kept;
  for (const auto& sample : samples) {
    const auto at = sample.find("at");
    if (at != sample.end() && now - at->second < kMemorySampleWindowSeconds) kept.push_back(sample);
  }
  if (kept.size() > kMemorySamplesKept) kept.erase(kept.begin(), kept.end() - kMemorySamplesKept);
  state.writeSamples(kMemoryPressureSamplesKey, kept);

  int low = 0;
  for (const auto& sample : kept) low += isLow(sample, physical) ? 1 : 0;
  check.metrics["sampleCount"] = std::to_string(kept.size());
  check.metrics["windowHours"] = "4";
  if (low >= kLowSamplesForWarning) {
    check.status = kStatusWarning;
    check.summary = "Low free memory and heavy compression persisted across recent checks";
  } else {
    check.summary = "Memory pressure indicators collected; no persistent low-memory pattern detected";
  }
  return check;
}

}  // namespace vesk
