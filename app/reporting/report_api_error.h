#pragma once

#include <string>
#include <variant>

#include "common/expected.h"
#include "common/platform_error.h"

namespace vesk {

// The reporting client's own failures. `rateLimited` carries the seconds to
// wait, `http` the status the operation did not accept.
struct ReportFailure {
  enum class Kind {
    rateLimited,
    http,
    invalidConfiguration,
    invalidResponse,
    randomUnavailable,
    enrollmentExpired,
    keychain,
  };

  Kind kind;
  double retryAfterSeconds = 0;  // rateLimited only
  int status = 0;                // http only

  static ReportFailure rateLimited(double seconds) { return {Kind::rateLimited, seconds, 0}; }
  static ReportFailure http(int status) { return {Kind::http, 0, status}; }
  static ReportFailure of(Kind kind) { return {kind, 0, 0}; }
  friend bool operator==(const ReportFailure&, const ReportFailure&) = default;
};

// A failure of the reporting client, or a transport, decoding or
// cancellation error of the platform passed through unchanged.
using ReportError = std::variant<ReportFailure, PlatformError>;

template <typename T>
using ReportResult = Expected<T, ReportError>;

}  // namespace vesk
