#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/paths.h"
#include "agent/storage.h"
#include "agent/tool_runner.h"

namespace vesk {

// A block device's numbers, as stat's st_dev holds them.
struct BlockDeviceNumber {
  unsigned major = 0, minor = 0;
};

// What the running kernel says about the file system holding "/": its
// capacity (statvfs) and its block device (stat). Tests give fixed answers.
struct RootFileSystemReader {
  std::function<std::optional<VolumeCapacity>()> capacity;
  std::function<std::optional<BlockDeviceNumber>()> device;
};

// The kernel's answers for "/" below `paths.root`.
RootFileSystemReader systemRootFileSystem(const Paths& paths);

// The startup-disk facts of a Linux machine: the capacity of "/" and
// `smartctl -H -j` on the whole disk holding "/". `tools` must outlive the
// source.
class LinuxStorageSource final : public StorageSource {
 public:
  LinuxStorageSource(const Paths& paths, ToolRunner& tools);
  LinuxStorageSource(const Paths& paths, ToolRunner& tools, RootFileSystemReader root);

  std::optional<VolumeCapacity> startupVolumeCapacity() override;
  // smartctl's verdict in the disk utility's words; nothing when the disk
  // cannot be determined, smartctl is missing or could not open the disk.
  std::optional<std::string> smartStatusText() override;

 private:
  Paths paths_;
  ToolRunner& tools_;
  RootFileSystemReader root_;
};

std::unique_ptr<StorageSource> makeLinuxStorageSource(const Paths& paths, ToolRunner& tools);

namespace linux_storage {

// The whole disk below the block device `major`:`minor`, as a device name
// ("sda", "nvme0n1", "vda"), found in /sys below `paths.root`: a partition
// gives its parent disk, a device-mapper or md device the disk under its
// first slave (in name order), followed down to a disk with no slaves.
// Nothing when sysfs does not know the device.
std::optional<std::string> wholeDiskName(const Paths& paths, unsigned major, unsigned minor);

// smartctl's answer mapped onto the disk utility's verdicts: "Verified" when
// the health check passed, "Failing" when it failed (or an NVMe critical
// warning is set), "Not Supported" when smartctl reached the disk but got no
// verdict or cannot talk to that kind of device. Nothing when the output is
// not smartctl's JSON or the disk could not be opened (no permission, no
// such device). `exitStatus` is smartctl's bit mask, judged bit by bit.
std::optional<std::string> smartctlVerdict(std::string_view json, int exitStatus);

}  // namespace linux_storage
}  // namespace vesk
