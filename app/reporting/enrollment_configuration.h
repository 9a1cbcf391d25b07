#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/reporting/report_api_error.h"

namespace vesk {

// The deployed enrolment file: where the Mac enrols and with which one-time
// token. Neither value is checked here; they are validated when used.
struct Enrollment {
  std::string serverUrl;
  std::string enrollmentToken;
  friend bool operator==(const Enrollment&, const Enrollment&) = default;
};

// The largest enrolment file accepted, in bytes.
inline constexpr std::size_t kMaxEnrollmentFileSize = 4096;

// Decodes the file's text: both members required as strings, others
// ignored; anything else is `invalidConfiguration`.
ReportResult<Enrollment> decodeEnrollment(std::string_view json);

// Reads the enrolment file. Nothing when there is none; the platform's file
// error when its attributes cannot be read; `invalidConfiguration` unless it
// is a regular file owned by the effective user, with mode exactly 0600, of
// 1 to 4096 bytes, that decodes.
ReportResult<std::optional<Enrollment>> readEnrollmentConfiguration(const std::filesystem::path& file);

}  // namespace vesk
