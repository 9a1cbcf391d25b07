#include "agent/computer_name.h"

namespace vesk {

std::string resolveComputerName(std::span<const std::string> arguments, ComputerNameSource& system) {
  std::optional<std::string> name;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--computer-name") continue;
    // Only the first occurrence counts, even when it gives no usable name.
    if (i + 1 < arguments.size() && !arguments[i + 1].empty()) name = arguments[i + 1];
    break;
  }
  if (!name) name = system.userVisibleName();
  if (!name || name->empty()) name = system.hostName();
  return limitedComputerName(name.value_or(""));
}

}  // namespace vesk
