#pragma once

#include <string>

namespace vesk::delivery_status {

// The sentences a delivery run answers with, as `Status::message`. The
// application shows them as they are; the headless mode also reads them to
// tell whether a run's new report got through.
inline constexpr const char* kKeychainUnreadable = "Web reporting could not read the device Keychain";
inline constexpr const char* kNotSetUp = "Web reporting is not set up";
inline constexpr const char* kSetUpAgain = "Set up web reporting again to continue.";
inline constexpr const char* kKeychainRefused =
    "Could not save the device in Keychain. A new enrolment token is needed.";
inline constexpr const char* kConfigurationUnusable = "The existing enrolment configuration could not be used.";
inline constexpr const char* kTokenUnusable = "The existing enrolment token could not be used.";
inline constexpr const char* kQueueNotSaved = "Could not save the web report queue";
inline constexpr const char* kQueueNotUpdated = "Could not read or update the web report queue";
inline constexpr const char* kQueuedForRetry = "Reports queued for retry";
inline constexpr const char* kRateLimited = "Report limit reached. Reports queued for retry";
inline constexpr const char* kDevicePaused = "Web reporting paused. Set up this Mac again to continue.";
inline constexpr const char* kSendingQueued = "Sending queued reports";
inline constexpr const char* kSomeRejected = "Some reports were rejected and retained locally";
inline constexpr const char* kReportSent = "Report sent to the web";
inline constexpr const char* kConnected = "Web reporting is connected";

// An answer the next run may not get again (3xx, most 4xx, an unexpected 2xx).
inline std::string httpFailure(int status) { return "Web reporting failed (HTTP " + std::to_string(status) + ")"; }

}  // namespace vesk::delivery_status
