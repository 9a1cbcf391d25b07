#include "agent/kernel_parameters_linux.h"

#include "agent/system_file.h"

namespace vesk {

namespace linux_facts {
std::optional<std::string> procSysRelativePath(std::string_view name) {
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string relative;
  while (true) {
    const auto dot = name.find('.');
    const std::string_view component = name.substr(0, dot);
    if (component.empty()) return std::nullopt;
    relative += component;
    if (dot == std::string_view::npos) break;
    relative += '/';
    name.remove_prefix(dot + 1);
  }
  return relative;
}
}  // namespace linux_facts

ProcSysKernelParameters::ProcSysKernelParameters(const Paths& paths) : paths_(paths) {}

std::optional<std::string> ProcSysKernelParameters::rawValue(std::string_view name) const {
  const auto relative = linux_facts::procSysRelativePath(name);
  if (!relative) return std::nullopt;
  return readSystemFile(paths_.system("/proc/sys") / *relative);
}

}  // namespace vesk
