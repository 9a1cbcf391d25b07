#include "agent/bundle_info.h"

#include "common/property_list.h"

namespace vesk {

std::optional<BundleVersion> readBundleVersion(const std::filesystem::path& bundle) {
  std::error_code error;
  if (!std::filesystem::is_directory(bundle, error)) return std::nullopt;
  const PropertyList root = readBundleInfoPlist(bundle);
  if (!root) return std::nullopt;

  auto shortVersion = stringMember(root.get(), "CFBundleShortVersionString");
  if (!shortVersion) return std::nullopt;
  return BundleVersion{std::move(*shortVersion), stringMember(root.get(), "CFBundleVersion")};
}

std::optional<BundleVersion> firstBundleVersion(std::span<const std::filesystem::path> candidates) {
  for (const auto& candidate : candidates) {
    if (auto version = readBundleVersion(candidate)) return version;
  }
  return std::nullopt;
}

}  // namespace vesk
