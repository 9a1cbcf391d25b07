#pragma once

#include <filesystem>
#include <system_error>

#include "common/expected.h"
#include "common/file_descriptor.h"

namespace vesk {

// Opens the folder `path` (relative to the open folder `parent`, or to the
// working folder with AT_FDCWD) only when it really is a folder of the
// effective user. A symbolic link in the last component is refused, never
// followed (ELOOP); anything else that is not a folder gives ENOTDIR, a
// folder owned by someone else EPERM. Judged on what was opened, so a swap
// after the check does not matter.
Expected<FileDescriptor, std::error_code> openOwnedFolder(int parent, const std::filesystem::path& path);

// The same, creating the folder with mode exactly 0700 when it is missing.
Expected<FileDescriptor, std::error_code> createOwnedFolder(int parent, const std::filesystem::path& path);

}  // namespace vesk
