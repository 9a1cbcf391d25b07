#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/report/monitoring_report.h"

namespace vesk {

// Facts the startup-disk checks rely on. A platform source gathers them; the
// check functions below judge them identically on every platform.

// The volume holding "/", as the file system reports it in one request.
struct VolumeCapacity {
  std::optional<std::uint64_t> availableBytes;
  std::optional<std::uint64_t> totalBytes;
};

// Where a platform obtains the startup-disk facts.
class StorageSource {
 public:
  virtual ~StorageSource() = default;
  // Nothing when the request failed; a missing value stays empty.
  virtual std::optional<VolumeCapacity> startupVolumeCapacity() = 0;
  // The startup disk's SMART verdict in the disk utility's words
  // ("Verified", "Failing", "Not Supported"), untrimmed; nothing when no
  // verdict could be obtained at all.
  virtual std::optional<std::string> smartStatusText() = 0;
};

// "storage.capacity": informational, no threshold on free space.
Check storageCapacityCheck(StorageSource& source);
// "storage.smart_status": "error" when the verdict reads as a failure.
Check smartStatusCheck(StorageSource& source);

}  // namespace vesk
