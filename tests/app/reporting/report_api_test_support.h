/*
 * Gives reporting tests a complete ReportEnvironment over a local HTTPS server, with a fixed start
 * time and predictable random bytes. A test builds TestReporting from its server, passes the
 * environment to an operation and hands the result to outcomeOf, which reduces it to an Outcome
 * that EXPECT_EQ can compare and print.
 */
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/reporting/http_client.h"
#include "app/reporting/report_api_error.h"
#include "app/reporting/report_environment.h"
#include "support/fake_clock.h"
#include "support/fake_sleeper.h"
#include "support/https_test_server.h"

namespace vesk::test {

// 2024-05-01T10:20:30Z.
inline std::chrono::system_clock::time_point testNow() {
  return std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{10} + std::chrono::minutes{20} +
         std::chrono::seconds{30};
}

// Everything the operations need, pointed at a local HTTPS server whose CA
// the client trusts; clock and sleeper are fakes.
struct TestReporting {
  explicit TestReporting(const HttpsTestServer& server, HttpClient::Limits limits = {})
      : http(HttpClient::Options{server.caFile(), limits}),
        clock(testNow()),
        sleeper(clock),
        environment{http, clock, random, sleeper, server.url("/")} {}

  // Members are initialised in the order they are declared: sleeper is built from clock, and
  // environment from the four members above it, so environment must stay last.
  HttpClient http;
  FakeClock clock;
  // Bytes 0, 1, 2, ... on every fill.
  CountingRandom random{CountingRandom::Options{.restartsEachFill = true}};
  RecordingSleeper sleeper;
  ReportEnvironment environment;
};

// How an operation ended, in one comparable value.
struct Outcome {
  // The helpers below set at most one of the two, and neither means success.
  std::optional<ReportFailure> failure;
  std::optional<PlatformError::Kind> platform;
  bool operator==(const Outcome&) const = default;
};
inline const Outcome kSucceeded{};
inline Outcome failed(ReportFailure failure) { return {failure, std::nullopt}; }
inline Outcome failed(ReportFailure::Kind kind) { return {ReportFailure::of(kind), std::nullopt}; }
inline Outcome platform(PlatformError::Kind kind) { return {std::nullopt, kind}; }

inline Outcome outcomeOf(const ReportError& error) {
  if (const auto* failure = std::get_if<ReportFailure>(&error)) return failed(*failure);
  // Only the kind is kept, so tests do not depend on the message text of a platform error.
  return platform(std::get<PlatformError>(error).kind);
}

template <typename T>
Outcome outcomeOf(const ReportResult<T>& result) {
  // The value is never touched, so this works for ReportResult<void> too.
  return result ? kSucceeded : outcomeOf(result.error());
}

// GoogleTest prints an Outcome through this operator when a comparison fails. It is found because
// it shares the namespace of Outcome. Kinds appear as their enum numbers.
inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  if (outcome.failure) {
    return out << "failure " << static_cast<int>(outcome.failure->kind) << " (status " << outcome.failure->status
               << ", wait " << outcome.failure->retryAfterSeconds << ")";
  }
  if (outcome.platform) return out << "platform error " << static_cast<int>(*outcome.platform);
  return out << "success";
}

inline HttpsResponse respond(int status, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return {status, std::move(headers), std::move(body), HttpsResponse::Framing::contentLength, std::nullopt};
}

}  // namespace vesk::test
