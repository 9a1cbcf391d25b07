#include "agent/computer_name_linux.h"

#include "agent/env_file.h"
#include "agent/system_file.h"
#include "common/text.h"

namespace vesk {

namespace linux_facts {
std::optional<std::string> prettyHostName(std::string_view machineInfo) {
  const auto fields = parseEnvFile(machineInfo);
  const auto it = fields.find("PRETTY_HOSTNAME");
  if (it == fields.end()) return std::nullopt;
  const std::string_view name = trimWhitespace(it->second);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}
}  // namespace linux_facts

LinuxComputerNameSource::LinuxComputerNameSource(const Paths& paths) : paths_(paths) {}

std::optional<std::string> LinuxComputerNameSource::userVisibleName() {
  const auto machineInfo = readSystemFile(paths_.system("/etc/machine-info"));
  if (!machineInfo) return std::nullopt;
  return linux_facts::prettyHostName(*machineInfo);
}

std::optional<std::string> LinuxComputerNameSource::hostName() { return processHostName(); }

}  // namespace vesk
