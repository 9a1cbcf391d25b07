#pragma once

#include <sys/types.h>

#include <filesystem>

#include "updater/updater_error.h"
#include "updater/updater_paths.h"

namespace vesk {

// The path itself (never followed if it is a link) must be a directory owned
// by `owner` with none of the `modeMask` bits set; `unsafeState` otherwise.
// Attributes that cannot be read are a file-system error.
UpdaterResult<void> validateDirectory(const std::filesystem::path& path, mode_t modeMask, uid_t owner);

// Checks the product folder and the updater folder (no group or other
// write), creates State with mode 0700 when missing, and checks State (no
// group or other permission at all). The package makes the two outer
// folders; they are never created here.
UpdaterResult<void> prepareState(const UpdaterPaths& paths);

}  // namespace vesk
