#include "agent/system_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace vesk {
namespace {

constexpr std::size_t kMaxSystemFileBytes = 4 * 1024 * 1024;

}  // namespace

std::optional<std::string> readFileHead(const std::filesystem::path& file, std::size_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // Filled chunk by chunk: the limit is a ceiling, most files are far smaller.
  std::string contents;
  std::array<char, 16384> buffer;
  bool failed = false;
  while (contents.size() < limit) {
    const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), limit - contents.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    contents.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return contents;
}

std::optional<std::string> readSystemFile(const std::filesystem::path& file) {
  return readFileHead(file, kMaxSystemFileBytes);
}

}  // namespace vesk
