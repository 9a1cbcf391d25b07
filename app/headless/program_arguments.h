#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vesk {

// What `VeskMonitoring` was asked to do.
struct ProgramArguments {
  bool headless = false;
  bool once = false;
  friend bool operator==(const ProgramArguments&, const ProgramArguments&) = default;
};

inline constexpr const char* kProgramUsage = "usage: VeskMonitoring [--headless [--once]]";

// The arguments after the program's name; absent when one is unknown, or
// `--once` comes without `--headless`.
std::optional<ProgramArguments> parseProgramArguments(std::span<const std::string_view> arguments);

}  // namespace vesk
