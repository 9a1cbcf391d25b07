// The macOS tools' hardware answers. Selector: 0 system_profiler's hardware
// JSON, 1 its power JSON, 2 ioreg's battery registry, 3 ioreg's platform
// serial number, 4 sw_vers' product version, 5 sysctl's boot time, 6 a
// sysctl integer.
#include "agent/battery_macos.h"
#include "agent/tool_parsers_macos.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const auto [selector, text] = fuzz::selectedText(data, size, 7);
  switch (selector) {
    case 0: (void)parseHardwareOverview(text); break;
    case 1: (void)parsePowerProfile(text); break;
    case 2: (void)parseBatteryRegistry(text); break;
    case 3: (void)parseIoregSerialNumber(text); break;
    case 4: (void)parseProductVersion(text); break;
    case 5: (void)parseSysctlBootTime(text); break;
    default: (void)parseSysctlInteger(text); break;
  }
  return 0;
}
