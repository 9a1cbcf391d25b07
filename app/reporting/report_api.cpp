/*
 * Signs and uploads reports, and turns setup errors into sentences for the user. An upload
 * validates the base URL, makes a timestamp and nonce, signs them with the report, posts, then
 * classifies the status. Each step returns its error at once, so nothing is sent unless all before
 * it succeeded.
 */
#include "app/reporting/report_api.h"

#include <chrono>

#include "app/reporting/answer_decoders.h"
#include "app/reporting/base_url.h"
#include "app/reporting/request_signature.h"
#include "app/reporting/retry_after.h"

namespace vesk::report_api {

ReportResult<HttpAnswer> post(std::string_view base, std::string_view path, std::string_view body,
                              const HttpHeaders& headers, HttpClient& http, std::stop_token stop) {
  return http.post(endpointURL(base, path), body, headers, std::move(stop));
}

ReportResult<void> sendReport(std::string_view report, const Uuid& reportId, const Identity& identity,
                              std::stop_token stop, const ReportEnvironment& environment) {
  const auto base = validatedBaseURL(identity.serverUrl);
  if (!base) return unexpected(base.error());
  // The cast drops fractions: 1700000000.9 seconds is sent as "1700000000".
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(environment.clock.now().time_since_epoch()).count();
  const std::string timestamp = std::to_string(seconds);
  const auto nonce = randomHex(16, environment.random);
  if (!nonce) return unexpected(nonce.error());
  // The headers and body below must carry exactly the timestamp, nonce and report bytes signed
  // here, or the signature no longer describes the request.
  const auto signed_ = signature(report, timestamp, *nonce, identity.deviceSecret);
  if (!signed_) return unexpected(signed_.error());

  const HttpHeaders headers{{"X-VESK-Device-ID", identity.deviceId.lowerText()},
                            {"X-VESK-Timestamp", timestamp},
                            {"X-VESK-Nonce", *nonce},
                            {"X-VESK-Signature", *signed_}};
  const auto answer = post(*base, kReportsPath, report, headers, environment.http, std::move(stop));
  if (!answer) return unexpected(answer.error());
  switch (answer->status) {
    case 429:
      return unexpected(ReportError(ReportFailure::rateLimited(retryAfterSeconds(*answer))));
    case 200:
      // A 200 alone is not success; the body must also acknowledge this report.
      return checkAcknowledgement(answer->body, reportId);
    default:
      // Other 2xx codes land here too: 204 becomes http(204).
      return unexpected(ReportError(ReportFailure::http(answer->status)));
  }
}

std::string setupFailureMessage(const ReportError& error) {
  if (const auto* failure = std::get_if<ReportFailure>(&error)) {
    // Equality compares kind, wait and status together, so a `rateLimited` failure does not match
    // http(429) below.
    if (*failure == ReportFailure::http(400)) return "The service could not use that address. Check it and try again.";
    if (*failure == ReportFailure::http(429)) return "Too many requests. Wait a few minutes and try again.";
    switch (failure->kind) {
      case ReportFailure::Kind::keychain:
        return "The Mac could not save its credentials in Keychain. Unlock Keychain and try again.";
      case ReportFailure::Kind::enrollmentExpired:
        return "The request expired. Check your work address and request a new email.";
      default:
        break;
    }
  }
  // Platform errors, such as transport failures, and the remaining kinds and statuses share this
  // sentence.
  return "Could not complete setup. Check your connection and try again.";
}

}  // namespace vesk::report_api
