#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "agent/macos_system.h"
#include "agent/memory_pressure.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The digits of the first match of "free percentage:\s*(\d+)%" in the output
// of `memory_pressure -Q`; nothing without a match or when they overflow.
std::optional<std::int64_t> parseMemoryPressureFreePercent(std::string_view output);

// `vm_stat` figures: "page size of (\d+) bytes" and
// "Pages stored in compressor:\s*(\d+)", first matches. A figure whose
// digits do not parse reads as 0; a missing line gives nothing.
struct VmStatFigures {
  std::optional<std::int64_t> pageSize;
  std::optional<std::int64_t> pagesStoredInCompressor;
};
VmStatFigures parseVmStat(std::string_view output);

// Pages stored in the compressor times the page size; nothing when a figure
// is missing, the page size is not positive or the product overflows.
std::optional<std::int64_t> compressedBytesFromVmStat(std::string_view output);

// Memory figures of a Mac: `memory_pressure -Q`, `vm_stat` and hw.memsize.
// `tools` and `system` must outlive the source.
std::unique_ptr<MemorySource> makeMacosMemorySource(const Paths& paths, ToolRunner& tools, MacosSystem& system);

}  // namespace vesk
