#include "agent/storage_macos.h"

#include <memory>

#include "agent/storage_capacity.h"
#include "common/property_list.h"
#include "agent/tool_paths.h"

namespace vesk {
namespace {

// `diskutil info` prints a few kilobytes; anything near libplist's 32-bit
// length limit is not its output.
constexpr std::size_t kMaxPlistBytes = 64 * 1024 * 1024;

}  // namespace

std::optional<std::string> diskutilSmartStatus(std::string_view plistBytes) {
  const PropertyList root = parsePropertyListDictionary(plistBytes, kMaxPlistBytes);
  if (!root) return std::nullopt;
  return stringMember(root.get(), "SMARTStatus");
}

MacosStorageSource::MacosStorageSource(const Paths& paths, ToolRunner& tools) : paths_(paths), tools_(tools) {}

std::optional<VolumeCapacity> MacosStorageSource::startupVolumeCapacity() { return volumeCapacity(paths_.system("/")); }

std::optional<std::string> MacosStorageSource::smartStatusText() {
  // The raw bytes: a binary property list is no text.
  const ToolResult result = tools_.run(paths_.tool(tools::kDiskutil).string(), {"info", "-plist", "/"});
  if (!result.launched || result.exitStatus != 0) return std::nullopt;
  return diskutilSmartStatus(result.output);
}

std::unique_ptr<StorageSource> makeMacosStorageSource(const Paths& paths, ToolRunner& tools) {
  return std::make_unique<MacosStorageSource>(paths, tools);
}

}  // namespace vesk
