#pragma once

#include <cstdint>
#include <optional>

#include "agent/state_store.h"
#include "common/clock.h"
#include "common/report/monitoring_report.h"

namespace vesk {

// Where a platform reads the three memory figures the check relies on. The
// check asks in this order and stops after the first when it gives nothing,
// so a source never spends work on figures that would not be used.
class MemorySource {
 public:
  virtual ~MemorySource() = default;
  // The system-wide free-memory percentage; nothing when unavailable.
  virtual std::optional<std::int64_t> freePercent() = 0;
  // Physical memory in bytes; nothing when unknown.
  virtual std::optional<std::uint64_t> physicalBytes() = 0;
  // Bytes of memory held in compressed form, counted at their uncompressed
  // size; nothing when not measured.
  virtual std::optional<std::int64_t> compressedBytes() = 0;
};

// Window and thresholds of the persistent-pressure rule.
inline constexpr double kMemorySampleWindowSeconds = 14400;
inline constexpr std::size_t kMemorySamplesKept = 3;
inline constexpr double kLowFreePercent = 10;
inline constexpr double kHeavyCompressionShare = 0.25;
inline constexpr int kLowSamplesForWarning = 2;

// "system.memory_pressure": adds this run's sample to the stored ones (only
// when a free percentage was read) and warns when at least two of the last
// three samples within four hours were low.
Check memoryPressureCheck(MemorySource& source, StateStore& state, const Clock& clock);

}  // namespace vesk
