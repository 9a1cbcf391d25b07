#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "app/reporting/http_client.h"
#include "app/reporting/identity.h"
#include "app/reporting/report_api_error.h"
#include "app/reporting/report_environment.h"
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

// One request to an endpoint of a validated base. The answer comes back
// whatever its status; each operation classifies the status itself.
ReportResult<HttpAnswer> post(std::string_view base, std::string_view path, std::string_view body,
                              const HttpHeaders& headers, HttpClient& http, std::stop_token stop = {});

// Uploads the exact bytes of one report, signed with the identity's secret.
// Succeeds only on a 200 acknowledgement that accepts `reportId` (letter
// case aside); 429 is `rateLimited`, any other status `http`.
ReportResult<void> sendReport(std::string_view report, const Uuid& reportId, const Identity& identity,
                              std::stop_token stop, const ReportEnvironment& environment);

// The sentence the setup flow shows for an error of e-mail enrolment or of
// saving the new identity.
std::string setupFailureMessage(const ReportError& error);

}  // namespace vesk::report_api
