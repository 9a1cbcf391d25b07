#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/filevault.h"
#include "agent/paths.h"

namespace vesk {

// What /proc/self/mountinfo says about the file system mounted on "/".
struct RootMount {
  std::uint32_t major = 0, minor = 0;  // 0:N for file systems without one block device (overlay, btrfs)
  std::string source;                  // "/dev/vda1", "/dev/mapper/root", "overlay"
  bool operator==(const RootMount&) const = default;
};
// The last mount on "/" (a later mount hides an earlier one).
std::optional<RootMount> parseRootMount(std::string_view mountinfo);

// A device-mapper uuid that cryptsetup gives an encrypting mapping:
// "CRYPT-LUKS1-", "CRYPT-LUKS2-", "CRYPT-PLAIN-", ... lsblk calls every
// "CRYPT-" device "crypt", but dm-verity and dm-integrity ("CRYPT-VERITY-",
// "CRYPT-INTEGRITY-") only check data and encrypt nothing.
bool isEncryptingDmUuid(std::string_view uuid);

// Whether the sysfs block device at `device` (a folder such as
// /sys/devices/virtual/block/dm-1) or any device below it (its slaves, the
// disk of a partition) is a dm-crypt mapping: enabled when one is, disabled
// when the whole chain was read and none is, unknown otherwise.
EncryptionState deviceChainEncryption(const std::filesystem::path& device);

// Disk encryption of "/" on Linux: the device holding "/" from
// /proc/self/mountinfo, resolved in /sys, walked up to the disks. Nothing
// when mountinfo is unreadable.
std::unique_ptr<EncryptionSource> makeLinuxEncryptionSource(const Paths& paths);

}  // namespace vesk
