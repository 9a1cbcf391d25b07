#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

// The first `limit` bytes of a file; nothing when it cannot be opened or
// read. Opened non-blocking, so a FIFO left in a folder never hangs the run.
std::optional<std::string> readFileHead(const std::filesystem::path& file, std::size_t limit);

// Contents of a small system file (/proc, /sys, /etc, /run), at most the
// first 4 MiB; nothing when unreadable. Read with plain read(2) calls because
// /proc and /sys files report no size.
std::optional<std::string> readSystemFile(const std::filesystem::path& file);

}  // namespace vesk
