#pragma once

#include <optional>
#include <string>

#include "agent/computer_name.h"
#include "agent/macos_system.h"

namespace vesk {

// The Mac's names: the SystemConfiguration computer name, then the process's
// host name. `system` must outlive the source.
class MacosComputerNameSource final : public ComputerNameSource {
 public:
  explicit MacosComputerNameSource(MacosSystem& system) : system_(system) {}

  std::optional<std::string> userVisibleName() override;
  std::optional<std::string> hostName() override;

 private:
  MacosSystem& system_;
};

}  // namespace vesk
