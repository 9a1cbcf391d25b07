#pragma once

#include <span>
#include <string>

#include "common/computer_name.h"

namespace vesk {

// The name after the first "--computer-name" when present and not empty,
// else the system's user-visible name, else the host name; always cut to 150
// UTF-16 code units and made valid UTF-8.
std::string resolveComputerName(std::span<const std::string> arguments, ComputerNameSource& system);

}  // namespace vesk
