#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/reporting/http_client.h"
#include "app/reporting/identity.h"
#include "app/reporting/report_api_error.h"
#include "app/reporting/report_environment.h"
#include "common/random.h"
#include "common/uuid.h"

// The client side of the reporting server's protocol. Every request is a
// JSON POST to the base URL + "api/v1/" + an endpoint path; only the report
// upload is signed.
namespace vesk::report_api {

inline constexpr std::string_view kEnrollPath = "enroll";
inline constexpr std::string_view kEmailStartPath = "self-enrollment/start";
inline constexpr std::string_view kEmailStatusPath = "self-enrollment/status";
inline constexpr std::string_view kEmailCompletePath = "self-enrollment/complete";
inline constexpr std::string_view kReportsPath = "reports";

// --- Base URL and transport (base_url.cpp, report_api.cpp) ---

// The text unchanged when it is an https URL with a host, an optional port,
// no user, password, query or fragment (not even empty ones) and a path
// that is empty or "/"; `invalidConfiguration` otherwise.
ReportResult<std::string> validatedBaseURL(std::string_view text);

// A validated base with "api/v1/" and the endpoint path appended as path
// components: "https://host" and "https://host/" both give
// "https://host/api/v1/reports" for "reports".
std::string endpointURL(std::string_view base, std::string_view path);

// One request to an endpoint of a validated base. The answer comes back
// whatever its status; each operation classifies the status itself.
ReportResult<HttpAnswer> post(std::string_view base, std::string_view path, std::string_view body,
                              const HttpHeaders& headers, HttpClient& http, std::stop_token stop = {});

// --- "Retry-After" (retry_after.cpp) ---

// The longest wait a server can ask for, about 31 years: far beyond any
// real answer, yet small enough that now + wait fits every clock's time
// point and timer, whatever number (up to "1e400") the header holds.
inline constexpr double kLongestRetryAfterSeconds = 1e9;

// The wait a 429 answer asks for: the header as a strict decimal number
// (optional sign, digits, optional fraction and exponent, nothing else), 60
// when absent or not such a number, at least 1 and at most
// kLongestRetryAfterSeconds.
double retryAfterSeconds(std::optional<std::string_view> header);
double retryAfterSeconds(const HttpAnswer& answer);

// --- Hexadecimal, random values and the request signature (request_signature.cpp) ---

using DeviceKey = std::array<std::uint8_t, 32>;

// Lower-case hexadecimal, two digits per byte, no separators.
std::string hexString(std::span<const std::uint8_t> bytes);
// Exactly 64 lower-case hexadecimal digits as 32 bytes, high digit first.
std::optional<DeviceKey> decodeHexKey(std::string_view text);
// `byteCount` bytes of the random source as hexadecimal; `randomUnavailable`
// when the source fails.
ReportResult<std::string> randomHex(std::size_t byteCount, RandomSource& random);

// The five lines the upload signature covers, joined by LF with none after
// the last: "POST", "/api/v1/reports", the timestamp, the nonce and the
// SHA-256 of the body in hexadecimal.
std::string canonicalRequestText(std::string_view body, std::string_view timestamp, std::string_view nonce);
// HMAC-SHA256 of the canonical text under the decoded device secret, in
// hexadecimal; `invalidConfiguration` when the secret is not a 64-digit key.
ReportResult<std::string> signature(std::string_view body, std::string_view timestamp, std::string_view nonce,
                                    std::string_view deviceSecret);

// --- Report upload (report_api.cpp) ---

// Uploads the exact bytes of one report, signed with the identity's secret.
// Succeeds only on a 200 acknowledgement that accepts `reportId` (letter
// case aside); 429 is `rateLimited`, any other status `http`.
ReportResult<void> sendReport(std::string_view report, const Uuid& reportId, const Identity& identity,
                              std::stop_token stop = {},
                              const ReportEnvironment& environment = ReportEnvironment::system());

// The sentence the setup flow shows for an error of e-mail enrolment or of
// saving the new identity.
std::string setupFailureMessage(const ReportError& error);

}  // namespace vesk::report_api
