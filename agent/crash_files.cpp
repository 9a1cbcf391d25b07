#include "agent/crash_files.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

namespace vesk {
namespace crash_files {

bool isReadableFolder(const std::filesystem::path& folder) { return ::access(folder.c_str(), R_OK) == 0; }

std::vector<FolderEntry> listFolder(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return entries;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name.empty() || name.front() == '.') continue;
    FolderEntry entry{folder / name, name, std::nullopt};
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(entry.path, error);
    if (!error) {
      entry.modifiedAt = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(modified));
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::string lowerExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace crash_files
}  // namespace vesk
