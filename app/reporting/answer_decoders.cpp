/*
 * Turns answer bodies into checked values in two stages. The member readers first refuse a body
 * that is not an object or lacks a member of the right type, with an error that names it; the
 * checks of range and form made here then give a bare invalidResponse. Each function returns at
 * its first failure, so no partly filled result gets out.
 */
#include "app/reporting/answer_decoders.h"

#include <algorithm>

#include "app/reporting/answer_json.h"
#include "app/reporting/request_signature.h"
#include "common/iso8601.h"

namespace vesk::report_api {
namespace {

ReportError invalidResponse() { return ReportFailure::of(ReportFailure::Kind::invalidResponse); }

}  // namespace

ReportResult<Identity> makeIdentity(std::string_view body, std::string_view base) {
  constexpr std::string_view kRecord = "EnrollmentResponse";
  const auto object = decodeObject(body, kRecord);
  if (!object) return unexpected(ReportError(object.error()));
  auto deviceId = uuidMember(*object, kRecord, "deviceId");
  if (!deviceId) return unexpected(ReportError(deviceId.error()));
  auto deviceSecret = stringMember(*object, kRecord, "deviceSecret");
  if (!deviceSecret) return unexpected(ReportError(deviceSecret.error()));
  const auto interval = integerMember(*object, kRecord, "reportIntervalSeconds");
  if (!interval) return unexpected(ReportError(interval.error()));
  // Decoding only checks the secret's form; the identity keeps its text. An interval of 0 is
  // refused, 1 is the smallest accepted.
  if (!decodeHexKey(*deviceSecret) || *interval <= 0) return unexpected(invalidResponse());
  return Identity{std::string(base), *deviceId, std::move(*deviceSecret), *interval};
}

ReportResult<PendingEnrollment> makePending(std::string_view body, std::string clientSecret,
                                            std::chrono::system_clock::time_point now) {
  constexpr std::string_view kRecord = "EmailEnrollmentResponse";
  const auto object = decodeObject(body, kRecord);
  if (!object) return unexpected(ReportError(object.error()));
  auto requestId = stringMember(*object, kRecord, "requestId");
  if (!requestId) return unexpected(ReportError(requestId.error()));
  const auto expiresText = stringMember(*object, kRecord, "expiresAt");
  if (!expiresText) return unexpected(ReportError(expiresText.error()));
  const auto interval = integerMember(*object, kRecord, "pollIntervalSeconds");
  if (!interval) return unexpected(ReportError(interval.error()));

  const auto expiresAt = parseInternetInstant(*expiresText);
  // The ID is checked as a UUID but kept as the server wrote it, because the polls send it back.
  // Intervals of 0 or 61 seconds are refused here, not clamped.
  if (!Uuid::parse(*requestId) || !expiresAt || *interval < 1 || *interval > 60) {
    return unexpected(invalidResponse());
  }
  // The cast gives both instants the same type, which std::min needs. An expiry already past is
  // kept, and waitForEmailVerification then reports it as expired.
  const auto longest = now + std::chrono::duration_cast<std::chrono::system_clock::duration>(kLongestEmailEnrollment);
  return PendingEnrollment{std::move(*requestId), std::move(clientSecret), std::min(*expiresAt, longest), *interval};
}

ReportResult<void> checkAcknowledgement(std::string_view body, const Uuid& reportId) {
  constexpr std::string_view kRecord = "Acknowledgement";
  const auto object = decodeObject(body, kRecord);
  if (!object) return unexpected(ReportError(object.error()));
  const auto accepted = booleanMember(*object, kRecord, "accepted");
  if (!accepted) return unexpected(ReportError(accepted.error()));
  const auto acknowledged = uuidMember(*object, kRecord, "reportId");
  if (!acknowledged) return unexpected(ReportError(acknowledged.error()));
  // A well-formed answer still fails when it declines the report or names a different one.
  if (!*accepted || *acknowledged != reportId) return unexpected(invalidResponse());
  return {};
}

}  // namespace vesk::report_api
