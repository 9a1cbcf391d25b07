/*
 * Keeps one string per flag in the preferences and answers each question by deriving the expected
 * string again and comparing. A key holds a single string, so just one device or token can match
 * at a time: once device B is marked confirmed, device A no longer is.
 */
#include "app/reporting/reporting_flags.h"

#include "common/digest.h"

namespace vesk {

std::string tokenFingerprint(std::string_view token) { return sha256Hex(token); }

bool ReportingFlags::holds(std::string_view key, const std::string& expected) const {
  const auto value = preferences_.string(key);
  // An absent value is a plain "no", so with nothing stored no device is confirmed or rejected and
  // no token counts as attempted.
  return value && *value == expected;
}

bool ReportingFlags::isConfirmed(const Uuid& deviceId) const { return holds(confirmedKey, deviceId.upperText()); }
std::error_code ReportingFlags::markConfirmed(const Uuid& deviceId) {
  return preferences_.setString(confirmedKey, deviceId.upperText());
}

bool ReportingFlags::isRejected(const Uuid& deviceId) const { return holds(authenticationKey, deviceId.upperText()); }
std::error_code ReportingFlags::markRejected(const Uuid& deviceId) {
  return preferences_.setString(authenticationKey, deviceId.upperText());
}
std::error_code ReportingFlags::clearRejected() { return preferences_.remove(authenticationKey); }

std::optional<std::string> ReportingFlags::attemptedFingerprint() const { return preferences_.string(attemptedKey); }
bool ReportingFlags::wasAttempted(std::string_view token) const { return holds(attemptedKey, tokenFingerprint(token)); }
std::error_code ReportingFlags::markAttempted(std::string_view token) {
  return preferences_.setString(attemptedKey, tokenFingerprint(token));
}

}  // namespace vesk
