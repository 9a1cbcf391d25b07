#include "common/update/package_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vesk {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

Expected<PackageFile, std::error_code> PackageFile::create(std::filesystem::path path) {
  // O_EXCL with O_CREAT never follows a link at the path, even a dangling
  // one; O_NOFOLLOW says so once more.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return unexpected(lastError());
  return PackageFile(std::move(path), std::move(fd));
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      digest_(std::move(other.digest_)),
      length_(other.length_),
      error_(other.error_),
      owned_(std::exchange(other.owned_, false)) {}

PackageFile::~PackageFile() {
  fd_.reset();
  if (owned_) ::unlink(path_.c_str());
}

bool PackageFile::append(std::string_view bytes) {
  if (error_) return false;
  digest_.update(bytes);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = lastError();
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    length_ += static_cast<std::uint64_t>(written);
  }
  return true;
}

void PackageFile::keep() {
  fd_.reset();
  owned_ = false;
}

}  // namespace vesk
