/*
 * Obtains an Identity in one of two ways: enroll trades a token for it in a single request, while
 * the e-mail way starts a pending enrolment and then polls until the server hands the identity
 * over. The client secret made at the start travels in the PendingEnrollment and, with the request
 * ID, forms the proof sent with every poll. Only waitForEmailVerification retries; the other
 * functions pass their first failure to the caller.
 */
#include "app/reporting/enrollment.h"

#include <algorithm>

#include "app/reporting/answer_decoders.h"
#include "app/reporting/answer_json.h"
#include "app/reporting/base_url.h"
#include "app/reporting/report_api.h"
#include "app/reporting/request_signature.h"
#include "app/reporting/retry_after.h"

namespace vesk::report_api {
namespace {

using Kind = ReportFailure::Kind;
using Duration = std::chrono::nanoseconds;

ReportError failure(Kind kind) { return ReportFailure::of(kind); }

ReportError cancelled() {
  return PlatformError{PlatformError::Kind::cancelled, "The e-mail enrolment was cancelled.", {}};
}

// Tells failures worth another poll from final ones: 429 and 503 count as busy, 404 does not. The
// poll reports 429 as a plain HTTP failure, unlike enroll and startEmailEnrollment, so it is
// recognised here by its status.
bool isBusy(const ReportError& error) {
  const auto* failure = std::get_if<ReportFailure>(&error);
  return failure != nullptr && failure->kind == Kind::http &&
         (failure->status == 429 || (failure->status >= 500 && failure->status <= 599));
}

bool isTransport(const ReportError& error) {
  const auto* platform = std::get_if<PlatformError>(&error);
  return platform != nullptr && platform->kind == PlatformError::Kind::transport;
}

}  // namespace

ReportResult<Identity> enroll(std::string_view serverUrl, std::string_view enrollmentToken,
                              std::string_view computerName, std::stop_token stop,
                              const ReportEnvironment& environment) {
  // The address, token and name are all checked before the request, so the token is not sent to an
  // address that fails validation.
  const auto base = validatedBaseURL(serverUrl);
  if (!base) return unexpected(base.error());
  // The token is sent as its text; decoding only checks its form.
  if (!decodeHexKey(enrollmentToken) || computerName.empty()) return unexpected(failure(Kind::invalidConfiguration));
  const std::string body = encodeCompact(
      {{"enrollmentToken", std::string(enrollmentToken)}, {"computerName", std::string(computerName)}});
  const auto answer = post(*base, kEnrollPath, body, {}, environment.http, std::move(stop));
  if (!answer) return unexpected(answer.error());
  // Only 201 is a success; even a 200 is returned as an HTTP failure.
  switch (answer->status) {
    case 429:
      return unexpected(ReportError(ReportFailure::rateLimited(retryAfterSeconds(*answer))));
    case 201:
      return makeIdentity(answer->body, *base);
    default:
      return unexpected(ReportError(ReportFailure::http(answer->status)));
  }
}

ReportResult<PendingEnrollment> startEmailEnrollment(std::string_view email, std::string_view computerName,
                                                     std::stop_token stop, const ReportEnvironment& environment) {
  const auto base = validatedBaseURL(environment.reportingBaseUrl);
  if (!base) return unexpected(base.error());
  // Each start makes a new secret. The same text goes to the server and into the result, because
  // the later polls must repeat it; if none can be made, nothing is sent.
  auto clientSecret = randomHex(32, environment.random);
  if (!clientSecret) return unexpected(clientSecret.error());
  const std::string body = encodeCompact({{"email", std::string(email)},
                                          {"computerName", std::string(computerName)},
                                          {"clientSecret", *clientSecret}});
  const auto answer = post(*base, kEmailStartPath, body, {}, environment.http, std::move(stop));
  if (!answer) return unexpected(answer.error());
  switch (answer->status) {
    case 429:
      return unexpected(ReportError(ReportFailure::rateLimited(retryAfterSeconds(*answer))));
    case 202:
      // The clock is read after the answer has arrived, so the longest allowed wait counts from
      // then and not from the sending.
      return makePending(answer->body, std::move(*clientSecret), environment.clock.now());
    default:
      return unexpected(ReportError(ReportFailure::http(answer->status)));
  }
}

// One poll makes up to two requests: the status, and once that is verified, the completion that
// returns the identity. An empty optional means keep waiting. `base` is not validated here, so the
// caller must have done it.
ReportResult<std::optional<Identity>> pollEmailVerification(std::string_view base, std::string_view proof,
                                                            std::stop_token stop,
                                                            const ReportEnvironment& environment) {
  const auto status = post(base, kEmailStatusPath, proof, {}, environment.http, stop);
  if (!status) return unexpected(status.error());
  switch (status->status) {
    case 200: {
      constexpr std::string_view kRecord = "EmailVerificationStatus";
      const auto object = decodeObject(status->body, kRecord);
      if (!object) return unexpected(ReportError(object.error()));
      const auto value = stringMember(*object, kRecord, "status");
      if (!value) return unexpected(ReportError(value.error()));
      // Still pending is 202, never a 200 with another word.
      if (*value != "verified") return unexpected(failure(Kind::invalidResponse));
      break;
    }
    case 202:
      return std::optional<Identity>();
    case 410:
      return unexpected(failure(Kind::enrollmentExpired));
    default:
      return unexpected(ReportError(ReportFailure::http(status->status)));
  }

  // Reached only from a verified status. If this request fails and the caller polls again, that
  // poll starts over with the status request.
  const auto complete = post(base, kEmailCompletePath, proof, {}, environment.http, std::move(stop));
  if (!complete) return unexpected(complete.error());
  switch (complete->status) {
    case 200: {
      auto identity = makeIdentity(complete->body, base);
      if (!identity) return unexpected(std::move(identity).error());
      return std::optional<Identity>(std::move(identity).value());
    }
    // The server may still answer pending at this step, which counts as an ordinary wait.
    case 202:
      return std::optional<Identity>();
    case 410:
      return unexpected(failure(Kind::enrollmentExpired));
    default:
      return unexpected(ReportError(ReportFailure::http(complete->status)));
  }
}

ReportResult<Identity> waitForEmailVerification(const PendingEnrollment& pending, std::stop_token stop,
                                                const ReportEnvironment& environment) {
  const auto base = validatedBaseURL(environment.reportingBaseUrl);
  if (!base) return unexpected(base.error());
  // The same proof bytes for every poll.
  const std::string proof =
      encodeCompact({{"requestId", pending.requestId}, {"clientSecret", pending.clientSecret}});
  // Clamped because this function accepts any PendingEnrollment, not just one from makePending: 0
  // becomes 1 second, so the loop cannot spin, and 300 becomes 60.
  const Duration interval = std::chrono::seconds(std::clamp<std::int64_t>(pending.pollIntervalSeconds, 1, 60));
  // Backing off never polls faster than the server asked: an interval longer than
  // kShortestSlowPoll stays as it is.
  const Duration slowInterval = std::max(interval, Duration(kShortestSlowPoll));

  // The expiry instant itself already counts as expired. This is system clock time, so setting the
  // clock moves the deadline.
  const auto expired = [&] { return pending.expiresAt <= environment.clock.now(); };
  // Sleeps for the interval, cut at the expiry; false when cancelled.
  const auto sleep = [&](Duration wanted) {
    // With 3 seconds left and an interval of 5, the sleep lasts 3 and the check at the top of the
    // loop then ends the wait without another poll. The lower bound of zero covers an expiry that
    // passes between the check and this line.
    const Duration remaining =
        std::max(Duration::zero(), std::chrono::duration_cast<Duration>(pending.expiresAt - environment.clock.now()));
    return environment.sleeper.sleep(std::min(remaining, wanted), stop);
  };

  if (expired()) return unexpected(failure(Kind::enrollmentExpired));
  // The first poll comes after a full interval, not at once.
  if (!sleep(interval)) return unexpected(cancelled());
  while (true) {
    if (expired()) return unexpected(failure(Kind::enrollmentExpired));
    auto polled = pollEmailVerification(*base, proof, stop, environment);
    Duration next = interval;
    if (polled) {
      // An identity is returned even when the expiry passed or a stop was requested during the
      // request.
      if (*polled) return std::move(**polled);
    } else if (isTransport(polled.error()) && stop.stop_requested()) {
      // A stopped request can come back as a transport failure, so the token decides. This test
      // must stay before the next branch, which would treat it as a network fault to retry.
      return unexpected(cancelled());
    } else if (isBusy(polled.error()) || isTransport(polled.error())) {
      // The slower pace lasts for one round, as `next` is set back to the normal interval on each
      // pass.
      next = slowInterval;
    } else {
      return unexpected(std::move(polled).error());
    }
    // The request itself may have outlasted the expiry; checking before the sleep reports that as
    // expired, even if a stop was requested meanwhile.
    if (expired()) return unexpected(failure(Kind::enrollmentExpired));
    if (!sleep(next)) return unexpected(cancelled());
  }
}

}  // namespace vesk::report_api
