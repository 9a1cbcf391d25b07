#include "agent/bundle_info.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/utf8.h"

namespace vesk {
namespace {

// Information property lists are a few kilobytes; refuse anything absurd.
constexpr std::uintmax_t kMaxInfoPlistBytes = 4 * 1024 * 1024;

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

std::optional<std::string> stringValue(plist_t dict, const char* key) {
  plist_t item = plist_dict_get_item(dict, key);
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  char* raw = nullptr;
  plist_get_string_val(item, &raw);
  if (raw == nullptr) return std::nullopt;
  std::string value = sanitizeUtf8(raw);
  std::free(raw);
  return value;
}

}  // namespace

std::optional<BundleVersion> readBundleVersion(const std::filesystem::path& bundle) {
  std::error_code error;
  if (!std::filesystem::is_directory(bundle, error)) return std::nullopt;
  const auto infoPlist = bundle / "Contents" / "Info.plist";
  if (!std::filesystem::is_regular_file(infoPlist, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(infoPlist, error);
  if (error || size == 0 || size > kMaxInfoPlistBytes) return std::nullopt;

  std::ifstream in(infoPlist, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) return std::nullopt;

  plist_t parsed = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
  const PlistPtr root(parsed);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

  auto shortVersion = stringValue(root.get(), "CFBundleShortVersionString");
  if (!shortVersion) return std::nullopt;
  return BundleVersion{std::move(*shortVersion), stringValue(root.get(), "CFBundleVersion")};
}

std::optional<BundleVersion> firstBundleVersion(std::span<const std::filesystem::path> candidates) {
  for (const auto& candidate : candidates) {
    if (auto version = readBundleVersion(candidate)) return version;
  }
  return std::nullopt;
}

}  // namespace vesk
