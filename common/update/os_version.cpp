#include "common/update/os_version.h"

#include <array>
#include <string>

#include "common/decimal.h"
#include "common/small_file.h"
#include "common/text.h"

namespace vesk {
namespace {

// A part of a version number: digits only, far below any overflow.
std::optional<std::int64_t> number(std::string_view text) {
  const auto value = parseUnsignedDecimal(text, 999'999'999);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::optional<OsVersionNumbers> osReleaseVersion(std::string_view osRelease) {
  std::optional<std::string_view> versionId;
  for (const auto line : splitLines(osRelease)) {
    const auto trimmed = trimWhitespace(line);
    // A later assignment replaces an earlier one, as a shell would read it.
    if (startsWith(trimmed, "VERSION_ID=")) versionId = unquote(trimmed.substr(11));
  }
  if (!versionId) return std::nullopt;
  std::array<std::int64_t, 3> parts{};
  std::size_t count = 0;
  std::string_view rest = *versionId;
  while (true) {
    if (count == parts.size()) return std::nullopt;
    const auto dot = rest.find('.');
    const auto part = number(rest.substr(0, dot));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return OsVersionNumbers{parts[0], parts[1], parts[2]};
}

std::optional<OsVersionNumbers> OsReleaseVersionSource::runningVersion() {
  // os-release is a few hundred bytes; far more is no os-release.
  constexpr std::size_t kMaxOsReleaseBytes = 64 * 1024;
  for (const char* relative : {"etc/os-release", "usr/lib/os-release"}) {
    const auto text = readFileUpTo(root_ / relative, kMaxOsReleaseBytes);
    if (!text) continue;
    return osReleaseVersion(*text);
  }
  return std::nullopt;
}

}  // namespace vesk
