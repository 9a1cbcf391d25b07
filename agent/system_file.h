#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

// Contents of a small system file (/proc, /sys, /etc, /run), at most the
// first 4 MiB; nothing when it is not a regular file or cannot be read.
// /proc and /sys files report no size, so the cap, not the size, ends the read.
std::optional<std::string> readSystemFile(const std::filesystem::path& file);

}  // namespace vesk
