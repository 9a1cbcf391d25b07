#pragma once

#include <filesystem>

#include "common/product_paths.h"

namespace vesk::test {

// The layout shared by the reliability tests and the delivery child they
// start: the folders of a temporary home and the keychain folder beside
// them.
inline UserFolders childFolders(const std::filesystem::path& home) {
  return {.home = home,
          .applicationSupport = home / "support",
          .preferences = home / "preferences",
          .agentState = home / "state"};
}

inline std::filesystem::path childKeychainFolder(const std::filesystem::path& home) { return home / "keychain"; }

}  // namespace vesk::test
