#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

// The whole file; nothing when it cannot be opened or read, or holds more
// than `maxBytes` (reading stops there, so a huge file costs no memory).
std::optional<std::string> readFileUpTo(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace vesk
