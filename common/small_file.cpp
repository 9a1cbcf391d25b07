#include "common/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace vesk {
namespace {

// Appends what `fd` still holds until `bytes` is longer than `limit`; the
// read's errno when it fails, 0 otherwise.
int readInto(int fd, std::string& bytes, std::size_t limit) {
  std::array<char, 16 * 1024> buffer;
  while (bytes.size() <= limit) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return 0;
}

std::optional<FileDescriptor> openRegularFile(const std::filesystem::path& file, SymbolicLinks links) {
  auto fd = openForReading(file, links);
  if (!fd || !isRegularFile(*fd)) return std::nullopt;
  return std::move(*fd);
}

}  // namespace

Expected<FileDescriptor, int> openForReading(const std::filesystem::path& file, SymbolicLinks links) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == SymbolicLinks::refuse ? O_NOFOLLOW : 0);
  FileDescriptor fd(::open(file.c_str(), flags));
  if (fd.get() < 0) return unexpected(errno);
  return fd;
}

bool isRegularFile(const FileDescriptor& fd) {
  struct stat info {};
  return ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

Expected<std::string, int> readUpTo(const FileDescriptor& fd, std::size_t maxBytes) {
  std::string bytes;
  if (const int error = readInto(fd.get(), bytes, maxBytes)) return unexpected(error);
  if (bytes.size() > maxBytes) return unexpected(EFBIG);
  return bytes;
}

Expected<std::string, int> readPrefix(const FileDescriptor& fd, std::size_t maxBytes) {
  std::string bytes;
  if (const int error = readInto(fd.get(), bytes, maxBytes > 0 ? maxBytes - 1 : 0)) return unexpected(error);
  if (bytes.size() > maxBytes) bytes.resize(maxBytes);
  return bytes;
}

std::optional<std::string> readFileUpTo(const std::filesystem::path& file, std::size_t maxBytes,
                                        SymbolicLinks links) {
  const auto fd = openRegularFile(file, links);
  if (!fd) return std::nullopt;
  auto bytes = readUpTo(*fd, maxBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> readFilePrefix(const std::filesystem::path& file, std::size_t maxBytes) {
  const auto fd = openRegularFile(file, SymbolicLinks::follow);
  if (!fd) return std::nullopt;
  auto bytes = readPrefix(*fd, maxBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace vesk
