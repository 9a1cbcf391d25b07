// The Linux agent's memory and processor files. Selector: 0 /proc/meminfo
// (memory pressure and total memory), 1 zram's mm_stat, 2 /proc/cpuinfo.
#include "agent/inventory_linux.h"
#include "agent/meminfo_linux.h"
#include "agent/memory_pressure_linux.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const auto [selector, text] = fuzz::selectedText(data, size, 3);
  switch (selector) {
    case 0:
      (void)meminfoFreePercent(parseMeminfo(text));
      (void)linux_facts::memTotalBytes(text);
      (void)meminfoBytes(text);
      break;
    case 1:
      (void)zramOriginalDataSize(text);
      break;
    default:
      (void)linux_facts::processorName(text);
      break;
  }
  return 0;
}
