#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/reporting/preferences_store.h"
#include "common/uuid.h"

namespace vesk {

// SHA-256 of the token's UTF-8 bytes as 64 lower-case hexadecimal digits:
// how a spent enrolment token is remembered without keeping the token.
std::string tokenFingerprint(std::string_view token);

// The three web-reporting flags in the application's preferences. Devices
// are written and compared as upper-case UUID text, and comparisons are
// exact. Writes report whether the preference could be saved; callers may
// ignore that, as they would with the platform's user defaults.
class ReportingFlags {
 public:
  static constexpr std::string_view confirmedKey = "reportingConfirmedDevice";
  static constexpr std::string_view authenticationKey = "reportingRejectedDevice";
  static constexpr std::string_view attemptedKey = "reportingAttemptedEnrollment";

  explicit ReportingFlags(StringPreferences& preferences) : preferences_(preferences) {}

  // The server accepted an upload from this device.
  bool isConfirmed(const Uuid& deviceId) const;
  std::error_code markConfirmed(const Uuid& deviceId);

  // The server refused this device (401); cleared when a new identity is saved.
  bool isRejected(const Uuid& deviceId) const;
  std::error_code markRejected(const Uuid& deviceId);
  std::error_code clearRejected();

  // The fingerprint of the token last sent for enrolment.
  std::optional<std::string> attemptedFingerprint() const;
  bool wasAttempted(std::string_view token) const;
  // Recorded before the request is sent, whatever its outcome.
  std::error_code markAttempted(std::string_view token);

 private:
  bool holds(std::string_view key, const std::string& expected) const;

  StringPreferences& preferences_;
};

}  // namespace vesk
