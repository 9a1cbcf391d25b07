#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "agent/memory_pressure.h"
#include "agent/paths.h"

namespace vesk {

// The /proc/meminfo lines the memory check uses, in bytes ("kB" is KiB).
struct MeminfoFigures {
  std::optional<std::uint64_t> memTotal;
  std::optional<std::uint64_t> memAvailable;  // absent before Linux 3.14
  std::optional<std::uint64_t> memFree;
  std::optional<std::uint64_t> buffers;
  std::optional<std::uint64_t> cached;
  std::optional<std::uint64_t> zswapped;  // original size of what zswap holds; Linux 5.19+
};
MeminfoFigures parseMeminfo(std::string_view text);

// MemAvailable * 100 / MemTotal, rounded down. Kernels without MemAvailable
// get the estimate free(1) used before it existed: MemFree + Buffers +
// Cached, at most MemTotal. Nothing without a positive MemTotal.
std::optional<std::int64_t> meminfoFreePercent(const MeminfoFigures& figures);

// orig_data_size, the first column of a zram device's mm_stat.
std::optional<std::int64_t> zramOriginalDataSize(std::string_view mmStat);

// Memory figures of a Linux machine: /proc/meminfo for the free percentage
// and the physical size; zswap and zram devices for the memory held in
// compressed form (0 when neither is in use), all below `paths.root`.
std::unique_ptr<MemorySource> makeLinuxMemorySource(const Paths& paths);

}  // namespace vesk
