// A /sys/class/power_supply entry: its attribute files as name and content
// pairs, each ending at a NUL byte.
#include "agent/battery_linux.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  using namespace vesk::linux_battery;
  fuzz::FuzzInput input(data, size);
  Attributes attributes;
  while (!input.empty()) {
    const std::string name(input.text());
    attributes[name] = std::string(input.text());
  }
  if (!isSystemBattery(attributes)) return 0;
  (void)batteryProfile(attributes);
  const auto capacities = batteryCapacities(attributes);
  // The check divides only positive capacities; it leaves the others out.
  if (capacities.designCapacity > 0 && capacities.fullChargeCapacity > 0) {
    (void)capacityPercentOf(*capacities.fullChargeCapacity, *capacities.designCapacity);
  }
  return 0;
}
