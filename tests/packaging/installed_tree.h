#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vesk::test {

// One entry as installedFiles() describes it; for a folder "folder 0755";
// nothing when it is missing.
std::optional<std::string> describeEntry(const std::filesystem::path& path);

// Every file and link below `root` by its path relative to it:
// "file 0755", "file 0644" or "link -> <target>". Folders are left out;
// folderModes() lists them.
std::map<std::string, std::string> installedFiles(const std::filesystem::path& root);
// Every folder below `root` by its relative path, with its mode ("0755").
std::map<std::string, std::string> folderModes(const std::filesystem::path& root);

// What `cmake --install --component debian` lays out below its prefix.
std::map<std::string, std::string> debianInstallTree();
// What `cmake --install --component macos` lays out below its prefix.
std::map<std::string, std::string> macosInstallTree();

}  // namespace vesk::test
