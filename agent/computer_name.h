#pragma once

#include <optional>
#include <span>
#include <string>

namespace vesk {

// Where a platform finds the computer's names.
class ComputerNameSource {
 public:
  virtual ~ComputerNameSource() = default;
  // The user-visible computer name, when the system has one.
  virtual std::optional<std::string> userVisibleName() = 0;
  // The host name as the process sees it.
  virtual std::optional<std::string> hostName() = 0;
};

// The name after the first "--computer-name" when present and not empty,
// else the system's user-visible name, else the host name; always cut to 150
// UTF-16 code units and made valid UTF-8.
std::string resolveComputerName(std::span<const std::string> arguments, ComputerNameSource& system);

// gethostname(); shared by the platform sources.
std::optional<std::string> processHostName();

}  // namespace vesk
