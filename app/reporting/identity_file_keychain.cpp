#include "app/reporting/identity_file_keychain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/reporting/identity_store.h"
#include "common/atomic_file.h"
#include "common/small_file.h"

namespace vesk {
namespace {

bool isIdentityItem(const KeychainQuery& query) { return query == deviceQuery(); }

// Whether what was opened can only have been written and read by this user.
bool isPrivateFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0 &&
         info.st_size <= static_cast<off_t>(IdentityFileKeychain::kMaxFileSize);
}

// The identity file, opened without following a link and judged on what
// was opened, so nothing can be swapped in between.
Expected<FileDescriptor, KeychainStatus> openIdentityFile(const std::filesystem::path& file) {
  auto fd = openForReading(file, SymbolicLinks::refuse);
  if (!fd) return unexpected(fd.error() == ENOENT ? KeychainStatus::itemNotFound : KeychainStatus::error);
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0 || !isPrivateFile(info)) return unexpected(KeychainStatus::error);
  return std::move(*fd);
}

}  // namespace

KeychainData IdentityFileKeychain::find(const KeychainQuery& query) {
  if (!isIdentityItem(query)) return {KeychainStatus::itemNotFound, std::nullopt};
  const std::lock_guard lock(mutex_);
  const auto fd = openIdentityFile(file_);
  if (!fd) return {fd.error(), std::nullopt};
  auto bytes = readUpTo(*fd, kMaxFileSize);
  if (!bytes) return {KeychainStatus::error, std::nullopt};
  return {KeychainStatus::success, std::move(*bytes)};
}

KeychainStatus IdentityFileKeychain::update(const KeychainQuery& query, std::string_view data) {
  if (!isIdentityItem(query)) return KeychainStatus::itemNotFound;
  const std::lock_guard lock(mutex_);
  if (const auto fd = openIdentityFile(file_); !fd) return fd.error();
  return write(data);
}

KeychainStatus IdentityFileKeychain::add(const KeychainQuery& query, std::string_view data) {
  if (!isIdentityItem(query)) return KeychainStatus::error;
  const std::lock_guard lock(mutex_);
  // Like a keychain, adding never replaces: whatever is there already, even
  // a refused file, makes the add fail.
  struct stat info {};
  if (::lstat(file_.c_str(), &info) == 0 || errno != ENOENT) return KeychainStatus::error;
  return write(data);
}

KeychainStatus IdentityFileKeychain::remove(const KeychainQuery& query) {
  if (!isIdentityItem(query)) return KeychainStatus::itemNotFound;
  const std::lock_guard lock(mutex_);
  // A link goes, not what it names.
  if (::unlink(file_.c_str()) == 0) return KeychainStatus::success;
  return errno == ENOENT ? KeychainStatus::itemNotFound : KeychainStatus::error;
}

KeychainStatus IdentityFileKeychain::write(std::string_view data) {
  // What could not be read back is not written.
  if (data.size() > kMaxFileSize) return KeychainStatus::error;
  if (createFolders(file_.parent_path(), 0700)) return KeychainStatus::error;
  return replaceFileAtomically(file_, data, 0600) ? KeychainStatus::error : KeychainStatus::success;
}

}  // namespace vesk
