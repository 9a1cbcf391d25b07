#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Named kernel parameters (sysctl on macOS, /proc/sys on Linux).
class KernelParameters {
 public:
  virtual ~KernelParameters() = default;
  // The parameter's raw value bytes as the kernel hands them out (a string
  // parameter includes its terminating zero); nothing when the query fails.
  virtual std::optional<std::string> rawValue(std::string_view name) const = 0;
};

// The parameter's string value: bytes up to the first zero, decoded as UTF-8,
// trimmed; nothing when absent, empty or unreadable.
std::optional<std::string> sysctlString(const KernelParameters& kernel, std::string_view name);

}  // namespace vesk
