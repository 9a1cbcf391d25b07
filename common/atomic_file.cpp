#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/random.h"

namespace vesk {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Makes the rename itself durable. Best effort: the new file is already in
// place, and some file systems refuse fsync on folders.
void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

constexpr std::size_t kSuffixDigits = 16;
constexpr std::string_view kTemporaryExtension = ".tmp";

std::string temporarySuffix() {
  std::uint8_t bytes[kSuffixDigits / 2] = {};
  SystemRandom random;
  if (!random.fill(bytes)) {
    // The name only has to be unlikely to collide; O_EXCL catches the rest.
    const auto pid = static_cast<std::uint64_t>(::getpid());
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(pid >> (i * 8));
  }
  return lowerHex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace

std::error_code createFolders(const std::filesystem::path& folder, mode_t mode) {
  // Walk down from the first missing ancestor, creating each level.
  std::vector<std::filesystem::path> missing;
  for (auto current = folder; !current.empty(); current = current.parent_path()) {
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      break;
    }
    if (errno != ENOENT) return lastError();
    missing.push_back(current);
    if (current == current.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0) {
      if (errno == EEXIST) continue;  // created meanwhile by someone else: accept as is
      return lastError();
    }
    // mkdir filters the mode through the umask; the folder must get exactly `mode`.
    if (::chmod(it->c_str(), mode) != 0) return lastError();
  }
  return {};
}

std::error_code replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                      mode_t mode) {
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = folder / ("." + file.filename().string() + "." + temporarySuffix() + std::string(kTemporaryExtension));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return lastError();
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);

  std::error_code error = writeAll(fd, bytes);
  if (!error && ::fsync(fd) != 0) error = lastError();
  if (::close(fd) != 0 && !error) error = lastError();
  if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  syncFolder(folder);
  return {};
}

bool isTemporaryFileName(std::string_view name) {
  // "." + at least one character + "." + suffix + ".tmp"
  if (name.size() < 3 + kSuffixDigits + kTemporaryExtension.size() || name.front() != '.') return false;
  if (!name.ends_with(kTemporaryExtension)) return false;
  name.remove_suffix(kTemporaryExtension.size());
  const auto suffix = name.substr(name.size() - kSuffixDigits);
  const auto isDigit = [](char c) { return hexDigitValue(c, HexLetters::lowerOnly) >= 0; };
  return std::all_of(suffix.begin(), suffix.end(), isDigit) && name[name.size() - kSuffixDigits - 1] == '.';
}

}  // namespace vesk
