#pragma once

#include <filesystem>
#include <string_view>

#include "common/user_folders.h"

namespace vesk {

// The per-user folders the application keeps its files in. The shipped
// application uses currentUserFolders(); tests point them at temporary trees.
struct UserFolders {
  std::filesystem::path home;
  // ~/Library/Application Support on macOS, $XDG_DATA_HOME (~/.local/share)
  // elsewhere: the same folder the agent writes its report into.
  std::filesystem::path applicationSupport;
  // ~/Library/Preferences on macOS, $XDG_CONFIG_HOME (~/.config) elsewhere.
  std::filesystem::path preferences;

  // The per-user data folder shared with the agent.
  std::filesystem::path dataFolder() const { return applicationSupport / "VESK Monitoring"; }
};

// The folders of the effective user of this process.
UserFolders currentUserFolders();

}  // namespace vesk
