#include "app/delivery/identity_stage.h"

#include "app/reporting/base_url.h"
#include "app/reporting/enrollment_configuration.h"
#include "app/reporting/identity_store.h"
#include "common/report/report_json.h"

namespace vesk {

bool IdentityStage::isUsable(const std::optional<Identity>& identity) const {
  return identity && !flags_.isRejected(identity->deviceId);
}

bool IdentityStage::enrollmentFileExists() const {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(deps_.enrollmentFile, error);
  // Only a file known to be missing counts as absent; reading it tells the rest.
  return status.type() != std::filesystem::file_type::not_found;
}

SetupState IdentityStage::setupState() {
  const auto identity = loadIdentity(deps_.keychain);
  if (!identity) return SetupState::keychainUnavailable;
  if (isUsable(*identity)) {
    return flags_.isConfirmed((*identity)->deviceId) ? SetupState::ready : SetupState::pendingConfirmation;
  }
  return enrollmentFileExists() ? SetupState::pendingConfirmation : SetupState::setupRequired;
}

ReportResult<void> IdentityStage::saveIdentity(const Identity& identity) {
  if (auto stored = storeIdentity(deps_.keychain, identity); !stored) return stored;
  flags_.clearRejected();
  deps_.backoff.reset();
  return {};
}

ReportResult<std::optional<Identity>> IdentityStage::resolveIdentity(const std::optional<Identity>& current,
                                                                     const std::optional<std::string>& latestReport,
                                                                     std::stop_token stop) {
  if (isUsable(current)) {
    discardSpentConfiguration();
    return current;
  }
  auto configuration = readEnrollmentConfiguration(deps_.enrollmentFile);
  if (!configuration) return unexpected(std::move(configuration).error());
  if (!*configuration) return std::optional<Identity>();
  const auto& [serverUrl, token] = **configuration;
  const auto base = report_api::validatedBaseURL(serverUrl);
  if (!base) return unexpected(base.error());
  if (flags_.wasAttempted(token)) return std::optional<Identity>();

  const auto computerName = computerNameFor(latestReport);
  // The token counts as spent from here on, whatever the answer. When that
  // cannot be recorded it is not sent, or it might be sent again.
  if (const auto error = flags_.markAttempted(token)) {
    return unexpected(PlatformError{PlatformError::Kind::fileSystem,
                                    "Could not record the enrolment attempt: " + error.message(), error});
  }
  auto enrolled = deps_.server.enroll(*base, token, computerName, std::move(stop));
  if (!enrolled) return unexpected(std::move(enrolled).error());
  if (auto saved = saveIdentity(*enrolled); !saved) return unexpected(std::move(saved).error());
  deleteEnrollmentFile();
  return std::optional<Identity>(std::move(*enrolled));
}

void IdentityStage::discardSpentConfiguration() {
  const auto configuration = readEnrollmentConfiguration(deps_.enrollmentFile);
  if (!configuration || !*configuration) return;
  if (flags_.wasAttempted((*configuration)->enrollmentToken)) deleteEnrollmentFile();
}

// The report's own name when it has one (even an empty one), else the
// system's names; cut to the length the server takes.
std::string IdentityStage::computerNameFor(const std::optional<std::string>& latestReport) {
  std::optional<std::string> reported;
  if (latestReport) {
    if (auto report = decodeReport(*latestReport)) reported = std::move(report->computerName);
  }
  return enrollmentComputerName(reported, deps_.computerNames);
}

void IdentityStage::deleteEnrollmentFile() const {
  // A file that stays is tried again on the next run.
  std::error_code ignored;
  std::filesystem::remove(deps_.enrollmentFile, ignored);
}

}  // namespace vesk
