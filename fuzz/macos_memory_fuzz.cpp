// The macOS memory tools. Selector: 0 memory_pressure, 1 vm_stat.
#include "agent/memory_pressure_macos.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const auto [selector, text] = fuzz::selectedText(data, size, 2);
  if (selector == 0) {
    // Text without a usable value may give nothing, here and for the compressed bytes below, but a
    // value that does come back must not be negative. No upper bound is checked.
    if (const auto percent = parseMemoryPressureFreePercent(text)) fuzz::require(*percent >= 0);
  } else {
    (void)parseVmStat(text);
    if (const auto bytes = compressedBytesFromVmStat(text)) fuzz::require(*bytes >= 0);
  }
  return 0;
}
