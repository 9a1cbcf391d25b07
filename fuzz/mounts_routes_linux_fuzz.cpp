// The Linux agent's mount and route tables. Selector: 0
// /proc/self/mountinfo, 1 a device-mapper UUID, 2 /proc/net/route, 3
// /proc/net/ipv6_route.
#include "agent/filevault_linux.h"
#include "agent/network_linux.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const auto [selector, text] = fuzz::selectedText(data, size, 4);
  switch (selector) {
    case 0: (void)parseRootMount(text); break;
    case 1: (void)isEncryptingDmUuid(text); break;
    case 2: (void)linux_network::ipv4DefaultRouteInterface(text); break;
    default: (void)linux_network::ipv6DefaultRouteInterface(text); break;
  }
  return 0;
}
