#include "agent/computer_name_macos.h"

namespace vesk {

std::optional<std::string> MacosComputerNameSource::userVisibleName() {
  auto name = system_.computerName();
  if (!name || name->empty()) return std::nullopt;
  return name;
}

std::optional<std::string> MacosComputerNameSource::hostName() { return processHostName(); }

}  // namespace vesk
