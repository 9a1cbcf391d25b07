#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/computer_name.h"
#include "agent/paths.h"

namespace vesk {

// The names systemd-hostnamed serves: the pretty host name from
// /etc/machine-info as the user-visible name, and the kernel's host name.
class LinuxComputerNameSource final : public ComputerNameSource {
 public:
  explicit LinuxComputerNameSource(const Paths& paths);
  std::optional<std::string> userVisibleName() override;
  std::optional<std::string> hostName() override;

 private:
  Paths paths_;
};

namespace linux_facts {
// PRETTY_HOSTNAME of machine-info(5), trimmed; nothing when absent or empty.
std::optional<std::string> prettyHostName(std::string_view machineInfo);
}  // namespace linux_facts

}  // namespace vesk
