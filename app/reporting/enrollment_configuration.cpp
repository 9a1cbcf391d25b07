#include "app/reporting/enrollment_configuration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/small_file.h"

namespace vesk {
namespace {

Unexpected<ReportError> invalidConfiguration() {
  return {ReportError(ReportFailure::of(ReportFailure::Kind::invalidConfiguration))};
}

Unexpected<ReportError> fileError(const std::filesystem::path& file, int error) {
  return {ReportError(PlatformError::fileSystem(file, std::error_code(error, std::generic_category())))};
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
  // between; a link is refused.
  const auto fd = openForReading(file, SymbolicLinks::refuse);
  if (!fd) {
    const int openError = fd.error();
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
  if (::fstat(fd->get(), &info) != 0) return fileError(file, errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0600 || info.st_size < 1 ||
      info.st_size > static_cast<off_t>(kMaxEnrollmentFileSize)) {
    return invalidConfiguration();
  }

  const auto bytes = readUpTo(*fd, kMaxEnrollmentFileSize);
  if (!bytes || bytes->empty()) return invalidConfiguration();
  auto enrollment = decodeEnrollment(*bytes);
  if (!enrollment) return Unexpected<ReportError>{std::move(enrollment).error()};
  return std::optional<Enrollment>(std::move(*enrollment));
}

}  // namespace vesk
