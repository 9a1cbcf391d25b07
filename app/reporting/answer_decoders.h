#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/reporting/enrollment.h"
#include "app/reporting/identity.h"
#include "app/reporting/report_api_error.h"
#include "common/uuid.h"

namespace vesk::report_api {

// The reporting server's answers, decoded and judged. Each is a plain
// function of the answer's bytes so it can be tested and fuzzed apart from
// the transport.

// The identity in an EnrollmentResponse, the answer of "enroll" and of
// "self-enrollment/complete", for the server at `base`.
ReportResult<Identity> makeIdentity(std::string_view body, std::string_view base);

// The answer of "self-enrollment/start": the request to poll for, until at
// most kLongestEmailEnrollment after `now`.
ReportResult<PendingEnrollment> makePending(std::string_view body, std::string clientSecret,
                                            std::chrono::system_clock::time_point now);

// The acknowledgement of an upload: {"accepted": bool, "reportId": UUID}.
ReportResult<void> checkAcknowledgement(std::string_view body, const Uuid& reportId);

}  // namespace vesk::report_api
