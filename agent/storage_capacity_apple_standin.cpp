// Stand-in for the URL resource values when the macOS sources are built on
// another POSIX host: the same two figures from statvfs.
#include "agent/statvfs_capacity.h"
#include "agent/storage_capacity.h"

namespace vesk {

std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path& volume) { return statvfsCapacity(volume); }

}  // namespace vesk
