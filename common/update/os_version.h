#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace vesk {

// The running operating system's version as three integers; the patch is
// 0 when the system reports none.
struct OsVersionNumbers {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  bool operator==(const OsVersionNumbers&) const = default;
};

class OsVersionSource {
 public:
  virtual ~OsVersionSource() = default;
  // Nothing when the version cannot be read.
  virtual std::optional<OsVersionNumbers> runningVersion() = 0;
};

// VERSION_ID of an os-release(5) text as numbers: "12" -> 12.0.0,
// "22.04" -> 22.4.0; values may be quoted. Nothing without a VERSION_ID of
// one to three dot-separated decimal numbers.
std::optional<OsVersionNumbers> osReleaseVersion(std::string_view osRelease);

// Reads etc/os-release (else usr/lib/os-release) below `root`.
class OsReleaseVersionSource final : public OsVersionSource {
 public:
  explicit OsReleaseVersionSource(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<OsVersionNumbers> runningVersion() override;

 private:
  std::filesystem::path root_;
};

// This machine's source: kern.osproductversion on macOS, os-release on Linux.
std::unique_ptr<OsVersionSource> makeSystemOsVersionSource();

}  // namespace vesk
