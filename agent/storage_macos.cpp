#include "agent/storage_macos.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "agent/tool_paths.h"
#include "common/utf8.h"

namespace vesk {
namespace {

// `diskutil info` prints a few kilobytes; anything near libplist's 32-bit
// length limit is not its output.
constexpr std::size_t kMaxPlistBytes = 64 * 1024 * 1024;

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

}  // namespace

std::optional<std::string> diskutilSmartStatus(std::string_view plistBytes) {
  if (plistBytes.empty() || plistBytes.size() > kMaxPlistBytes) return std::nullopt;
  plist_t parsed = nullptr;
  plist_from_memory(plistBytes.data(), static_cast<std::uint32_t>(plistBytes.size()), &parsed);
  const PlistPtr root(parsed);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

  plist_t item = plist_dict_get_item(root.get(), "SMARTStatus");
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  char* raw = nullptr;
  plist_get_string_val(item, &raw);
  if (raw == nullptr) return std::nullopt;
  std::string value = sanitizeUtf8(raw);
  std::free(raw);
  return value;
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
