/*
 * Checks a server address once, then builds endpoint addresses from it by joining text, which is
 * correct only for a base that passed the check.
 */
#include "app/reporting/base_url.h"

#include "common/decimal.h"
#include "common/text.h"
#include "common/url.h"

namespace vesk::report_api {

ReportResult<std::string> validatedBaseURL(std::string_view text) {
  const auto invalid = unexpected(ReportError(ReportFailure::of(ReportFailure::Kind::invalidConfiguration)));
  const auto parts = parseUrl(text);
  if (!parts) return invalid;
  if (!parts->scheme || lowerAscii(*parts->scheme) != "https") return invalid;
  if (!parts->host || parts->host->empty()) return invalid;
  if (parts->userInfo || parts->query || parts->fragment) return invalid;
  if (!parts->path.empty() && parts->path != "/") return invalid;
  // The components must make a usable URL: a port that fits 16 bits.
  if (parts->port && !parseUnsignedDecimal(*parts->port, 65535)) return invalid;
  return std::string(text);
}

std::string endpointURL(std::string_view base, std::string_view path) {
  // Removing one slash is enough, since a validated path is empty or "/".
  if (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + "/api/v1/" + std::string(path);
}

}  // namespace vesk::report_api
