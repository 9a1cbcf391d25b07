#include "common/update/os_version.h"

namespace vesk {

std::unique_ptr<OsVersionSource> makeSystemOsVersionSource() {
  return std::make_unique<OsReleaseVersionSource>("/");
}

}  // namespace vesk
