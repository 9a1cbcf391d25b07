#include <sys/sysctl.h>

#include <string>

#include "common/update/os_version.h"

namespace vesk {
namespace {

// kern.osproductversion reads "14.4.1" or "14.0"; the patch is then 0.
class SysctlVersionSource final : public OsVersionSource {
 public:
  std::optional<OsVersionNumbers> runningVersion() override {
    char text[64] = {};
    size_t size = sizeof text - 1;
    if (sysctlbyname("kern.osproductversion", text, &size, nullptr, 0) != 0) return std::nullopt;
    return osReleaseVersion(std::string("VERSION_ID=") + text);
  }
};

}  // namespace

std::unique_ptr<OsVersionSource> makeSystemOsVersionSource() {
  return std::make_unique<SysctlVersionSource>();
}

}  // namespace vesk
