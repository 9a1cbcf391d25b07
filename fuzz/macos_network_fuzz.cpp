// The macOS network tools. Selector: 0 route's default-route answer, 1
// networksetup's hardware ports, then the adapter table built from them.
#include "agent/network_macos.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const auto [selector, text] = fuzz::selectedText(data, size, 2);
  if (selector == 0) {
    (void)parseRouteInterface(text);
  } else {
    (void)adapterTable(parseHardwarePorts(text));
  }
  return 0;
}
