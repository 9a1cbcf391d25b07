#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/reporting/identity.h"
#include "app/reporting/report_api_error.h"
#include "app/reporting/report_environment.h"

// How a Mac obtains its identity: with a deployed one-time token, or by a
// confirmation e-mail to the user's work address that this client waits for.
namespace vesk::report_api {

// An e-mail enrolment in progress; held in memory only, never stored.
struct PendingEnrollment {
  std::string requestId;     // as the server sent it; parses as a UUID
  std::string clientSecret;  // 64 lower-case hex digits, sent with every poll
  std::chrono::system_clock::time_point expiresAt;
  std::int64_t pollIntervalSeconds = 0;  // 1 to 60
  friend bool operator==(const PendingEnrollment&, const PendingEnrollment&) = default;
};

// An e-mail enrolment never waits longer than this after the start answer.
inline constexpr std::chrono::seconds kLongestEmailEnrollment{900};
// The wait after a busy server (429, 5xx) or a transport error.
inline constexpr std::chrono::seconds kShortestSlowPoll{15};

// Exchanges a deployed token (64 lower-case hex digits) for an identity of
// the server at `serverUrl`. A bad URL, token or empty computer name is
// `invalidConfiguration` and nothing is sent.
ReportResult<Identity> enroll(std::string_view serverUrl, std::string_view enrollmentToken,
                              std::string_view computerName, std::stop_token stop,
                              const ReportEnvironment& environment);

// Asks the built-in reporting server to mail a confirmation link to
// `email`. The address and the name are not examined here.
ReportResult<PendingEnrollment> startEmailEnrollment(std::string_view email, std::string_view computerName,
                                                     std::stop_token stop, const ReportEnvironment& environment);

// Polls until the user has confirmed and the server hands out the
// identity, or until the enrolment expires (`enrollmentExpired`). The first
// poll comes one interval after the start; a busy server or a transport
// error waits at least 15 s; no wait reaches beyond the expiry.
ReportResult<Identity> waitForEmailVerification(const PendingEnrollment& pending, std::stop_token stop,
                                                const ReportEnvironment& environment);

// One status check with the encoded proof {"requestId", "clientSecret"}:
// the identity once confirmed and completed, nothing while still pending.
ReportResult<std::optional<Identity>> pollEmailVerification(std::string_view base, std::string_view proof,
                                                            std::stop_token stop,
                                                            const ReportEnvironment& environment);

}  // namespace vesk::report_api
