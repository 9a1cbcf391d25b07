#include "app/reporting/enrollment_configuration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/file_descriptor.h"

namespace vesk {
namespace {

Unexpected<ReportError> invalidConfiguration() {
  return {ReportError(ReportFailure::of(ReportFailure::Kind::invalidConfiguration))};
}

Unexpected<ReportError> fileError(const std::filesystem::path& file, int error) {
  return {ReportError(PlatformError::fileSystem(file, std::error_code(error, std::generic_category())))};
}

// At most one byte more than the limit, so a file that grew since fstat
// is still noticed.
std::optional<std::string> readCapped(int fd) {
  std::string bytes;
  char buffer[1024];
  while (bytes.size() <= kMaxEnrollmentFileSize) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return std::nullopt;
}

}  // namespace

ReportResult<Enrollment> decodeEnrollment(std::string_view json) {
  const auto object = nlohmann::json::parse(json, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return invalidConfiguration();
  Enrollment enrollment;
  for (const auto& [key, target] :
       {std::pair{"serverUrl", &enrollment.serverUrl}, std::pair{"enrollmentToken", &enrollment.enrollmentToken}}) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return invalidConfiguration();
    *target = it->get<std::string>();
  }
  return enrollment;
}

ReportResult<std::optional<Enrollment>> readEnrollmentConfiguration(const std::filesystem::path& file) {
  // Open first and inspect what was opened, so nothing can be swapped in
  // between. O_NOFOLLOW refuses links; O_NONBLOCK keeps a FIFO from
  // blocking the open.
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int openError = errno;
    if (openError == ENOENT || openError == ENOTDIR) return std::optional<Enrollment>{};
    // When not even its attributes can be read, the platform's error says
    // why. Otherwise something is there that this user cannot use: a link,
    // a socket, a file without read permission.
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
      const int statError = errno;
      if (statError == ENOENT) return std::optional<Enrollment>{};
      return fileError(file, statError);
    }
    switch (openError) {
      case ELOOP:
      case EACCES:
      case EPERM:
      case ENXIO:
      case ENODEV:
      case EOPNOTSUPP:
        return invalidConfiguration();
      default:  // out of descriptors or memory: not the file's fault
        return fileError(file, openError);
    }
  }

  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fileError(file, errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0600 || info.st_size < 1 ||
      info.st_size > static_cast<off_t>(kMaxEnrollmentFileSize)) {
    return invalidConfiguration();
  }

  const auto bytes = readCapped(fd.get());
  if (!bytes || bytes->empty()) return invalidConfiguration();
  auto enrollment = decodeEnrollment(*bytes);
  if (!enrollment) return Unexpected<ReportError>{std::move(enrollment).error()};
  return std::optional<Enrollment>(std::move(*enrollment));
}

}  // namespace vesk
