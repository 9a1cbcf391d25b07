#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vesk {

// Turns a report's collection time into text for a person. The application
// passes its toolkit's locale-aware formatter (abbreviated date, short time).
using DateFormatter = std::function<std::string(std::chrono::system_clock::time_point)>;

// "2024-05-01 10:20" in the local time zone: the formatter for use without
// a GUI toolkit.
std::string formatLocalDateTime(std::chrono::system_clock::time_point time);

}  // namespace vesk
