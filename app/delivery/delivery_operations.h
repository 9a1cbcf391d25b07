#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "app/reporting/identity.h"
#include "app/reporting/report_api_error.h"

namespace vesk {

// The result of one delivery run: what the application shows and when it
// calls again. Waits are in seconds.
struct Status {
  std::string message;
  std::optional<double> interval;  // the collection interval to use
  std::optional<double> retry;     // deliver again, with no report, after this long
  bool needsEnrollment = false;    // stop collecting and offer setup
  friend bool operator==(const Status&, const Status&) = default;
};

// How far this Mac is set up for web reporting.
enum class SetupState { ready, pendingConfirmation, setupRequired, keychainUnavailable };

// The operations of report delivery, run one at a time and synchronously by
// whoever owns them (the serialised `ReportDelivery` runs them on its own
// thread). A stop request ends an operation promptly: a run then answers
// with the status of a cancelled upload, saving an identity with the
// platform's cancellation error.
class DeliveryOperations {
 public:
  virtual ~DeliveryOperations() = default;
  // One delivery run with the newest report's bytes, or none for a retry or
  // a confirmation run. Never fails: every outcome is a Status.
  virtual Status deliver(const std::optional<std::string>& latestReport, std::stop_token stop) = 0;
  // Reads the keychain, the flags and the deployed file; no network.
  virtual SetupState setupState() = 0;
  // Stores a new identity and clears what belonged to the old one;
  // `keychain` when the keychain refuses it.
  virtual ReportResult<void> saveIdentity(const Identity& identity) = 0;
};

}  // namespace vesk
