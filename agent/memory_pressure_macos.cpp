#include "agent/memory_pressure_macos.h"

#include "agent/numbers.h"
#include "agent/tool_output.h"
#include "agent/tool_paths.h"
#include "common/decimal.h"

namespace vesk {
namespace {

// White space as the regular expressions' \s matches it in ASCII text.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The first match of `literal`, optional white space when `spaces`, one or
// more digits, then `suffix`; its digits. Written by hand instead of with a
// regular expression so that huge outputs cost linear time and no stack.
std::optional<std::string_view> digitsAfter(std::string_view text, std::string_view literal, bool spaces,
                                            std::string_view suffix) {
  for (std::size_t at = text.find(literal); at != std::string_view::npos; at = text.find(literal, at + 1)) {
    std::size_t i = at + literal.size();
    if (spaces) {
      while (i < text.size() && isSpace(text[i])) ++i;
    }
    const std::string_view digits = leadingDigits(text.substr(i));
    if (digits.empty() || text.substr(i + digits.size(), suffix.size()) != suffix) continue;
    return digits;
  }
  return std::nullopt;
}

class MacosMemorySource final : public MemorySource {
 public:
  MacosMemorySource(const Paths& paths, ToolRunner& tools, MacosSystem& system)
      : paths_(paths), tools_(tools), system_(system) {}

  std::optional<std::int64_t> freePercent() override {
    const auto output = toolOutput(tools_, paths_.tool(tools::kMemoryPressure).string(), {"-Q"});
    return output ? parseMemoryPressureFreePercent(*output) : std::nullopt;
  }

  std::optional<std::uint64_t> physicalBytes() override { return system_.physicalMemoryBytes(); }

  std::optional<std::int64_t> compressedBytes() override {
    const auto output = toolOutput(tools_, paths_.tool(tools::kVmStat).string(), {});
    return output ? compressedBytesFromVmStat(*output) : std::nullopt;
  }

 private:
  Paths paths_;
  ToolRunner& tools_;
  MacosSystem& system_;
};

}  // namespace

std::optional<std::int64_t> parseMemoryPressureFreePercent(std::string_view output) {
  const auto digits = digitsAfter(output, "free percentage:", true, "%");
  return digits ? digitsAsInt64(*digits) : std::nullopt;
}

VmStatFigures parseVmStat(std::string_view output) {
  VmStatFigures figures;
  if (const auto digits = digitsAfter(output, "page size of ", false, " bytes")) {
    figures.pageSize = digitsAsInt64(*digits).value_or(0);
  }
  if (const auto digits = digitsAfter(output, "Pages stored in compressor:", true, "")) {
    figures.pagesStoredInCompressor = digitsAsInt64(*digits).value_or(0);
  }
  return figures;
}

std::optional<std::int64_t> compressedBytesFromVmStat(std::string_view output) {
  const VmStatFigures figures = parseVmStat(output);
  if (!figures.pageSize || !figures.pagesStoredInCompressor || *figures.pageSize <= 0) return std::nullopt;
  std::int64_t bytes = 0;
  // Cannot overflow on real hardware; garbage must not wrap around.
  if (__builtin_mul_overflow(*figures.pagesStoredInCompressor, *figures.pageSize, &bytes)) return std::nullopt;
  return bytes;
}

std::unique_ptr<MemorySource> makeMacosMemorySource(const Paths& paths, ToolRunner& tools, MacosSystem& system) {
  return std::make_unique<MacosMemorySource>(paths, tools, system);
}

}  // namespace vesk
