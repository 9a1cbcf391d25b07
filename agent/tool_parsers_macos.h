#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Pure parsers for what the macOS tools print.

struct ProductVersion {
  std::int64_t major = 0, minor = 0, patch = 0;
  friend bool operator==(const ProductVersion&, const ProductVersion&) = default;
};

// The members with string values of the first element of the top-level
// "SPHardwareDataType" list of `system_profiler -json SPHardwareDataType`.
// Empty when the text is not such JSON or the list is empty. Invalid UTF-8 is
// replaced before parsing, so one bad byte does not lose the whole overview.
std::map<std::string, std::string> parseHardwareOverview(std::string_view json);

// "14.5" (patch 0) or "15.0.1", surrounding white space allowed; nothing for
// anything else.
std::optional<ProductVersion> parseProductVersion(std::string_view text);

// The seconds of `sysctl -n kern.boottime`:
// "{ sec = 1715000000, usec = 123456 } Mon May  6 14:53:20 2024".
std::optional<std::int64_t> parseSysctlBootTime(std::string_view text);

// The value of the first `"IOPlatformSerialNumber" = "..."` line of
// `ioreg -rd1 -c IOPlatformExpertDevice`; nothing when absent or empty.
std::optional<std::string> parseIoregSerialNumber(std::string_view text);

// An unsigned decimal such as `sysctl -n hw.memsize` prints, white space
// around it allowed.
std::optional<std::uint64_t> parseSysctlInteger(std::string_view text);

}  // namespace vesk
