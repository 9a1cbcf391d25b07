#include "agent/bundle_info.h"

#include <fstream>
#include <iterator>

#include "common/property_list.h"

namespace vesk {
namespace {

// Information property lists are a few kilobytes; refuse anything absurd.
constexpr std::uintmax_t kMaxInfoPlistBytes = 4 * 1024 * 1024;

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

  const PropertyList root = parsePropertyListDictionary(bytes, kMaxInfoPlistBytes);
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
