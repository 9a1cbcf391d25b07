#include "agent/statvfs_capacity.h"

#include <sys/statvfs.h>

#include <cstdint>
#include <limits>

namespace vesk {
namespace {

std::optional<std::uint64_t> bytes(std::uint64_t blocks, std::uint64_t blockSize) {
  if (blockSize != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / blockSize) return std::nullopt;
  return blocks * blockSize;
}

}  // namespace

std::optional<VolumeCapacity> statvfsCapacity(const std::filesystem::path& volume) {
  struct statvfs info{};
  if (::statvfs(volume.c_str(), &info) != 0) return std::nullopt;
  return VolumeCapacity{bytes(info.f_bavail, info.f_frsize), bytes(info.f_blocks, info.f_frsize)};
}

}  // namespace vesk
