#pragma once

#include <filesystem>
#include <string_view>

namespace vesk {

// $HOME, or the user database's home folder of the effective user.
std::filesystem::path homeFolder();

// An XDG base-directory variable when it holds an absolute path, else
// `fallback` (the XDG rule: relative values are ignored).
std::filesystem::path xdgFolder(std::string_view variable, const std::filesystem::path& fallback);

}  // namespace vesk
