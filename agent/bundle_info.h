#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "agent/inventory.h"

namespace vesk {

// The version of an application bundle: the string "CFBundleShortVersionString"
// (and "CFBundleVersion" when a string) of Contents/Info.plist, XML or binary.
// Nothing when the path is not a bundle or the short version is missing.
std::optional<BundleVersion> readBundleVersion(const std::filesystem::path& bundle);

// The first candidate that yields a version.
std::optional<BundleVersion> firstBundleVersion(std::span<const std::filesystem::path> candidates);

}  // namespace vesk
