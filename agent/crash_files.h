#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// Listing the folders that hold crash and panic reports, alike on every
// platform.
namespace crash_files {

// One direct entry of a folder.
struct FolderEntry {
  std::filesystem::path path;
  std::string name;
  std::optional<std::chrono::system_clock::time_point> modifiedAt;  // nothing when unreadable
};

// The folder is readable for the agent's user (access(2) with R_OK).
bool isReadableFolder(const std::filesystem::path& folder);
// Direct entries in name order, hidden ones (leading ".") skipped; a folder
// that cannot be listed gives none.
std::vector<FolderEntry> listFolder(const std::filesystem::path& folder);
// The extension after the last ".", lower-cased ("Report.PANIC" -> "panic").
std::string lowerExtension(std::string_view name);

}  // namespace crash_files

}  // namespace vesk
