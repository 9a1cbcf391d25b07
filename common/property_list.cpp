#include "common/property_list.h"

#include <cstdint>
#include <limits>

#include "common/property_list_bounds.h"
#include "common/small_file.h"
#include "common/utf8.h"

namespace vesk {

namespace {

constexpr std::size_t kMaxInfoPlistBytes = 4 * 1024 * 1024;

// An information property list has a few hundred objects a handful of levels
// deep, a tool's answer not many more; far beyond that it is no such list.
constexpr PropertyListBounds kBounds{.maxDepth = 32, .maxObjects = 16 * 1024};

}  // namespace

PropertyList readBundleInfoPlist(const std::filesystem::path& bundle) {
  // Judged on the opened file, not its name: a FIFO or device swapped in
  // after a look at the path is refused, and so is a link.
  const auto bytes = readFileUpTo(bundle / "Contents" / "Info.plist", kMaxInfoPlistBytes, SymbolicLinks::refuse);
  if (!bytes) return nullptr;
  return parsePropertyListDictionary(*bytes, kMaxInfoPlistBytes);
}

PropertyList parsePropertyListDictionary(std::string_view bytes, std::size_t maxBytes) {
  if (bytes.empty() || bytes.size() > maxBytes || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return nullptr;
  }
  if (!withinPropertyListBounds(bytes, kBounds)) return nullptr;
  plist_t parsed = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
  PropertyList root(parsed);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return nullptr;
  return root;
}

std::optional<std::string> stringMember(plist_t dictionary, const char* key) {
  plist_t item = plist_dict_get_item(dictionary, key);
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  // By pointer and length: a binary property list's string may hold a NUL,
  // on which libplist's copying getter fails an assertion.
  std::uint64_t length = 0;
  const char* raw = plist_get_string_ptr(item, &length);
  if (raw == nullptr) return std::nullopt;
  return sanitizeUtf8(std::string_view(raw, static_cast<std::size_t>(length)));
}

}  // namespace vesk
