#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vesk {

// Creates `folder` and any missing parents; every folder created here gets
// exactly `mode` (whatever the umask). Existing folders are left unchanged.
std::error_code createFolders(const std::filesystem::path& folder, mode_t mode);

// Replaces `file` in one step: the bytes go to a new temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over
// `file`, so readers see the old or the new content, never a mixture. The
// new file is created with `mode` as filtered by the umask. On failure the
// previous file is left intact and no temporary file remains.
std::error_code replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                      mode_t mode);

// Whether `name` is that of a temporary file replaceFileAtomically makes:
// "." + the file's name + "." + 16 hexadecimal digits + ".tmp". A process
// killed between writing and renaming leaves one behind.
bool isTemporaryFileName(std::string_view name);

}  // namespace vesk
