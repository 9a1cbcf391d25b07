/*
 * Checks folders by type, owner and permission bits, and uses that to prepare the state folder
 * from the outside in, so nothing is created below a folder that failed its check.
 */
#include "updater/directory_check.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/atomic_file.h"

namespace vesk {

UpdaterResult<void> validateDirectory(const std::filesystem::path& path, mode_t modeMask, uid_t owner) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return unexpected(UpdaterError(PlatformError::fileSystem(path, {errno, std::generic_category()})));
  }
  // 07777 drops the file-type bits. With mask 022, 0755 passes, while 0775 leaves 020 and is
  // refused.
  const mode_t permissions = info.st_mode & 07777;
  if (!S_ISDIR(info.st_mode) || info.st_uid != owner || (permissions & modeMask) != 0) {
    return unexpected(UpdaterError(UpdaterFailure::unsafeState));
  }
  return {};
}

UpdaterResult<void> prepareState(const UpdaterPaths& paths) {
  if (auto checked = validateDirectory(paths.productFolder(), 022, paths.owner); !checked) return checked;
  if (auto checked = validateDirectory(paths.directory(), 022, paths.owner); !checked) return checked;
  if (const auto error = createFolders(paths.state(), 0700)) {
    return unexpected(UpdaterError(PlatformError::fileSystem(paths.state(), error)));
  }
  // Also covers a State folder that already existed: 0755 & 077 leaves 055 and fails.
  return validateDirectory(paths.state(), 077, paths.owner);
}

}  // namespace vesk
