#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "app/delivery/delivery_operations.h"
#include "app/delivery/report_server.h"
#include "app/delivery/retry_backoff.h"
#include "app/reporting/identity.h"
#include "app/reporting/keychain.h"
#include "app/reporting/report_api_error.h"
#include "app/reporting/reporting_flags.h"
#include "common/computer_name.h"

namespace vesk {

// Which identity delivery uses: the keychain's while the server accepts it,
// otherwise a new one bought with the deployed one-time token. A token is
// sent at most once: its fingerprint is recorded before the request, and a
// token whose fingerprint is recorded is never sent again.
class IdentityStage {
 public:
  struct Deps {
    Keychain& keychain;
    StringPreferences& preferences;
    std::filesystem::path enrollmentFile;
    ReportServer& server;
    ComputerNameSource& computerNames;
    // Cleared whenever a new identity is saved.
    RetryBackoff& backoff;
  };

  explicit IdentityStage(Deps deps) : deps_(std::move(deps)), flags_(deps_.preferences) {}

  // Keychain, flags and whether a deployed file exists; no network.
  SetupState setupState();
  // `keychain` when the keychain refuses it; then nothing else changes.
  ReportResult<void> saveIdentity(const Identity& identity);
  // The identity a run uses: `current` when usable, else one from the
  // deployed token, else nothing. `latestReport` names the computer.
  ReportResult<std::optional<Identity>> resolveIdentity(const std::optional<Identity>& current,
                                                        const std::optional<std::string>& latestReport,
                                                        std::stop_token stop);
  // Deletes the deployed file once its token has been spent.
  void discardSpentConfiguration();

  // Present and not refused by the server.
  bool isUsable(const std::optional<Identity>& identity) const;
  bool enrollmentFileExists() const;

 private:
  std::string computerNameFor(const std::optional<std::string>& latestReport);
  void deleteEnrollmentFile() const;

  Deps deps_;
  ReportingFlags flags_;
};

}  // namespace vesk
