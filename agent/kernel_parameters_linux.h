#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/kernel_parameters.h"
#include "agent/paths.h"

namespace vesk {

// Kernel parameters as files below /proc/sys: "kernel.hostname" is
// /proc/sys/kernel/hostname. The value is the file's bytes as read.
class ProcSysKernelParameters final : public KernelParameters {
 public:
  explicit ProcSysKernelParameters(const Paths& paths);
  std::optional<std::string> rawValue(std::string_view name) const override;

 private:
  Paths paths_;
};

namespace linux_facts {
// The file below /proc/sys for a dotted parameter name ("kernel.hostname" ->
// "kernel/hostname"); nothing for a name that could leave /proc/sys or
// name no file: an empty component ("", "a..b", ".", ".."), "/" or NUL.
std::optional<std::string> procSysRelativePath(std::string_view name);
}  // namespace linux_facts

}  // namespace vesk
