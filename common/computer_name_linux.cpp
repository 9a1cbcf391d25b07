// The names systemd-hostnamed serves: the pretty host name from
// /etc/machine-info as the user-visible name, and the kernel's host name.
#include "common/computer_name_linux.h"

#include <utility>

#include "common/computer_name.h"
#include "common/env_file.h"
#include "common/product_paths.h"
#include "common/small_file.h"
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

namespace {

// machine-info holds a few short KEY=value lines; what lies beyond this is
// not a name anyone set.
constexpr std::size_t kMaxMachineInfoBytes = 64 * 1024;

class LinuxComputerNameSource final : public ComputerNameSource {
 public:
  explicit LinuxComputerNameSource(std::filesystem::path root) : root_(std::move(root)) {}

  std::optional<std::string> userVisibleName() override {
    const auto machineInfo = readFilePrefix(rootedPath(root_, "/etc/machine-info"), kMaxMachineInfoBytes);
    if (!machineInfo) return std::nullopt;
    return linux_facts::prettyHostName(*machineInfo);
  }

  std::optional<std::string> hostName() override { return processHostName(); }

 private:
  std::filesystem::path root_;
};

}  // namespace

std::unique_ptr<ComputerNameSource> makeSystemComputerNameSource(const std::filesystem::path& root) {
  return std::make_unique<LinuxComputerNameSource>(root);
}

}  // namespace vesk
