/*
 * Opens or creates a folder and judges its type and owner on the open descriptor, so callers can
 * work below the folder that was checked instead of resolving its path again.
 */
#include "app/delivery/owned_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vesk {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

Expected<FileDescriptor, std::error_code> openOwnedFolder(int parent, const std::filesystem::path& path) {
  // O_NOFOLLOW covers only the last component of path; links in earlier components are followed.
  FileDescriptor folder(::openat(parent, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    // Saved at once, because the fstatat below may overwrite errno.
    const auto error = lastError();
    // Some systems call a refused link "not a directory"; name it as a link.
    struct stat link {};
    if (error == std::errc::not_a_directory && ::fstatat(parent, path.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode)) {
      return unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    return unexpected(error);
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) return unexpected(lastError());
  if (!S_ISDIR(info.st_mode)) return unexpected(std::make_error_code(std::errc::not_a_directory));
  if (info.st_uid != ::geteuid()) return unexpected(std::make_error_code(std::errc::operation_not_permitted));
  return folder;
}

Expected<FileDescriptor, std::error_code> createOwnedFolder(int parent, const std::filesystem::path& path) {
  // A folder that already exists is no error here, but openOwnedFolder still has to accept it, and
  // its mode is left as it was.
  const bool created = ::mkdirat(parent, path.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return unexpected(lastError());
  auto folder = openOwnedFolder(parent, path);
  // mkdir filters the mode through the umask; a new folder must get exactly 0700.
  if (folder && created && ::fchmod(folder->get(), 0700) != 0) return unexpected(lastError());
  return folder;
}

}  // namespace vesk
