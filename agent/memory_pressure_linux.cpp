#include "agent/memory_pressure_linux.h"

#include <filesystem>
#include <limits>
#include <string>

#include "agent/meminfo_linux.h"
#include "agent/system_file.h"
#include "common/decimal.h"
#include "common/text.h"

namespace vesk {
namespace {

constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();

std::optional<std::int64_t> addChecked(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

class LinuxMemorySource final : public MemorySource {
 public:
  explicit LinuxMemorySource(const Paths& paths) : paths_(paths) {}

  std::optional<std::int64_t> freePercent() override { return meminfoFreePercent(meminfo()); }

  std::optional<std::uint64_t> physicalBytes() override { return meminfo().memTotal; }

  std::optional<std::int64_t> compressedBytes() override {
    const auto zswap = zswapBytes();
    const auto zram = zramBytes();
    if (!zswap || !zram) return std::nullopt;
    return addChecked(*zswap, *zram);
  }

 private:
  MeminfoFigures meminfo() const {
    const auto text = readSystemFile(paths_.system("/proc/meminfo"));
    return text ? parseMeminfo(*text) : MeminfoFigures{};
  }

  std::optional<std::int64_t> zswapBytes() const {
    if (const auto zswapped = meminfo().zswapped) {
      if (*zswapped > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(*zswapped);
    }
    // Kernels before 5.19 report zswap only in root-only debugfs: when it is
    // switched on, its size cannot be known.
    const auto enabled = readSystemFile(paths_.system("/sys/module/zswap/parameters/enabled"));
    if (enabled && trimWhitespace(*enabled) == "Y") return std::nullopt;
    return 0;
  }

  std::optional<std::int64_t> zramBytes() const {
    std::int64_t total = 0;
    std::error_code error;
    std::filesystem::directory_iterator entry(paths_.system("/sys/block"), error);
    if (error) return 0;  // no block devices listed, so no zram either
    // Stepped with an error code: a listing that fails midway leaves the
    // total unknown instead of throwing.
    for (const std::filesystem::directory_iterator end; entry != end; entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (!startsWith(name, "zram")) continue;
      std::optional<std::int64_t> size;
      if (const auto mmStat = readSystemFile(entry->path() / "mm_stat")) {
        size = zramOriginalDataSize(*mmStat);
      } else if (const auto legacy = readSystemFile(entry->path() / "orig_data_size")) {
        // Kernels before 4.2 had one file per figure.
        size = parseSignedDecimal(trimWhitespace(*legacy), kInt64Min, kInt64Max);
      }
      if (!size || *size < 0) return std::nullopt;
      const auto sum = addChecked(total, *size);
      if (!sum) return std::nullopt;
      total = *sum;
    }
    if (error) return std::nullopt;
    return total;
  }

  Paths paths_;
};

}  // namespace

MeminfoFigures parseMeminfo(std::string_view text) {
  MeminfoFigures figures;
  for (std::string_view line : splitLines(text)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string_view rest = line.substr(colon + 1);
    std::optional<std::uint64_t>* field = nullptr;
    if (key == "MemTotal") field = &figures.memTotal;
    else if (key == "MemAvailable") field = &figures.memAvailable;
    else if (key == "MemFree") field = &figures.memFree;
    else if (key == "Buffers") field = &figures.buffers;
    else if (key == "Cached") field = &figures.cached;
    else if (key == "Zswapped") field = &figures.zswapped;
    if (field != nullptr && !*field) *field = meminfoBytes(rest);
  }
  return figures;
}

std::optional<std::int64_t> meminfoFreePercent(const MeminfoFigures& figures) {
  if (!figures.memTotal || *figures.memTotal == 0) return std::nullopt;
  unsigned __int128 available = 0;
  if (figures.memAvailable) {
    available = *figures.memAvailable;
  } else if (figures.memFree && figures.buffers && figures.cached) {
    available = static_cast<unsigned __int128>(*figures.memFree) + *figures.buffers + *figures.cached;
  } else {
    return std::nullopt;
  }
  if (available > *figures.memTotal) available = *figures.memTotal;
  return static_cast<std::int64_t>(available * 100 / *figures.memTotal);
}

std::optional<std::int64_t> zramOriginalDataSize(std::string_view mmStat) {
  const std::string_view text = trimWhitespace(mmStat);
  std::size_t end = 0;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
  return parseSignedDecimal(text.substr(0, end), kInt64Min, kInt64Max);
}

std::unique_ptr<MemorySource> makeLinuxMemorySource(const Paths& paths) {
  return std::make_unique<LinuxMemorySource>(paths);
}

}  // namespace vesk
