// Stand-in for the URL resource values when the macOS sources are built on
// another POSIX host: the same two figures from statvfs.
#include <sys/statvfs.h>

#include <limits>

#include "agent/storage_macos.h"

namespace vesk {
namespace {

std::optional<std::uint64_t> bytes(std::uint64_t blocks, std::uint64_t blockSize) {
  if (blockSize != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / blockSize) return std::nullopt;
  return blocks * blockSize;
}

}  // namespace

std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path& volume) {
  struct statvfs info{};
  if (::statvfs(volume.c_str(), &info) != 0) return std::nullopt;
  // f_bavail, not f_bfree: what an unprivileged user may still write.
  return VolumeCapacity{bytes(info.f_bavail, info.f_frsize), bytes(info.f_blocks, info.f_frsize)};
}

}  // namespace vesk
