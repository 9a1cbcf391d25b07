#include "agent/storage_linux.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "agent/statvfs_capacity.h"
#include "agent/tool_paths.h"
#include "common/utf8.h"

namespace vesk {
namespace linux_storage {
namespace {

namespace fs = std::filesystem;

// smartctl's exit status bits (smartctl(8), RETURN VALUES).
constexpr int kCommandLineOrDeviceType = 1 << 0;
constexpr int kOpenFailed = 1 << 1;
constexpr int kDiskFailing = 1 << 3;

// dm on dm on a partition is usual (LVM inside LUKS); deeper stacks are
// loops or nonsense.
constexpr int kMaxStackDepth = 16;

// The slaves of a stacked device, in name order.
std::vector<fs::path> slavesOf(const fs::path& device) {
  std::vector<fs::path> slaves;
  std::error_code error;
  for (fs::directory_iterator it(device / "slaves", error), end; !error && it != end; it.increment(error)) {
    slaves.push_back(it->path());
  }
  std::sort(slaves.begin(), slaves.end());
  return slaves;
}

std::optional<std::string> diskBelow(fs::path device) {
  std::error_code error;
  for (int depth = 0; depth < kMaxStackDepth; ++depth) {
    device = fs::canonical(device, error);
    if (error) return std::nullopt;
    if (fs::exists(device / "partition", error)) device = device.parent_path();
    const auto slaves = slavesOf(device);
    if (slaves.empty()) {
      const std::string name = device.filename().string();
      if (name.empty() || name == "." || name == "..") return std::nullopt;
      return name;
    }
    device = slaves.front();
  }
  return std::nullopt;
}

// A JSON member, or nothing when absent or of another type.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> wholeDiskName(const Paths& paths, unsigned major, unsigned minor) {
  const fs::path link = paths.system("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
  std::error_code error;
  if (!fs::exists(link, error)) return std::nullopt;
  return diskBelow(link);
}

std::optional<std::string> smartctlVerdict(std::string_view json, int exitStatus) {
  const nlohmann::json document = nlohmann::json::parse(sanitizeUtf8(json), nullptr, false);
  // Every smartctl -j answer, errors included, carries its "smartctl" block.
  if (document.is_discarded() || !document.is_object() || !member(document, "smartctl")) return std::nullopt;

  if (const auto* status = member(document, "smart_status"); status && status->is_object()) {
    const auto* passed = member(*status, "passed");
    const auto* nvme = member(*status, "nvme");
    const auto* warning = nvme ? member(*nvme, "value") : nullptr;
    if (warning && warning->is_number_integer() && warning->get<std::int64_t>() != 0) return "Failing";
    if (passed && passed->is_boolean()) return passed->get<bool>() ? "Verified" : "Failing";
  }
  // No verdict printed: the bits say why. A failing disk wins over the rest;
  // exit 4 (a SMART command failed) may accompany any of these.
  if (exitStatus & kDiskFailing) return "Failing";
  if (exitStatus & kOpenFailed) return std::nullopt;
  if (exitStatus & kCommandLineOrDeviceType) return "Not Supported";  // e.g. "Unable to detect device type"
  // The disk answered, without SMART ("smart_support": {"available": false}
  // from 7.3, nothing at all before).
  return "Not Supported";
}

}  // namespace linux_storage

RootFileSystemReader systemRootFileSystem(const Paths& paths) {
  const auto root = paths.system("/");
  return {[root] { return statvfsCapacity(root); },
          [root]() -> std::optional<BlockDeviceNumber> {
            struct stat info{};
            if (::stat(root.c_str(), &info) != 0) return std::nullopt;
            return BlockDeviceNumber{major(info.st_dev), minor(info.st_dev)};
          }};
}

LinuxStorageSource::LinuxStorageSource(const Paths& paths, ToolRunner& tools)
    : LinuxStorageSource(paths, tools, systemRootFileSystem(paths)) {}

LinuxStorageSource::LinuxStorageSource(const Paths& paths, ToolRunner& tools, RootFileSystemReader root)
    : paths_(paths), tools_(tools), root_(std::move(root)) {}

std::optional<VolumeCapacity> LinuxStorageSource::startupVolumeCapacity() { return root_.capacity(); }

std::optional<std::string> LinuxStorageSource::smartStatusText() {
  const auto device = root_.device();
  if (!device) return std::nullopt;
  const auto disk = linux_storage::wholeDiskName(paths_, device->major, device->minor);
  if (!disk) return std::nullopt;
  const ToolResult result = tools_.run(paths_.tool(tools::kSmartctl).string(), {"-H", "-j", "/dev/" + *disk});
  if (!result.launched) return std::nullopt;
  return linux_storage::smartctlVerdict(result.output, result.exitStatus);
}

std::unique_ptr<StorageSource> makeLinuxStorageSource(const Paths& paths, ToolRunner& tools) {
  return std::make_unique<LinuxStorageSource>(paths, tools);
}

}  // namespace vesk
