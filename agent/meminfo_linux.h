#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

// What follows the colon of a /proc/meminfo line ("  12345 kB") in bytes;
// "kB" there means KiB. Nothing for another unit or a figure beyond 64 bits.
std::optional<std::uint64_t> meminfoBytes(std::string_view value);

}  // namespace vesk
