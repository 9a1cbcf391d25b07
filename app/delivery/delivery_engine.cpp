/*
 * Carries out one delivery run. deliver settles which identity to use and hands it to runWith,
 * which tries to save the new report to disk before it uploads from the folder, so a report that
 * cannot be sent now is still there for a later run. Outcomes become a Status, and
 * afterUploadError decides whether a failed upload ends the run. The engine and its identity stage
 * share one backoff, and the flags of both rest on the same preferences.
 */
#include "app/delivery/delivery_engine.h"

#include <algorithm>
#include <span>
#include <variant>
#include <vector>

#include "app/delivery/status_messages.h"
#include "app/delivery/upload_error_action.h"
#include "app/reporting/identity_store.h"
#include "common/report/report_json.h"

namespace vesk {
namespace {

using namespace delivery_status;

// Used until an identity says otherwise.
constexpr double kUnknownIntervalSeconds = 3600;
// Asked for between batches of a long queue.
constexpr double kBatchPauseSeconds = 1;

Status needsSetup(std::string message) { return {std::move(message), std::nullopt, std::nullopt, true}; }

bool isFailure(const ReportError& error, ReportFailure::Kind kind) {
  const auto* failure = std::get_if<ReportFailure>(&error);
  return failure != nullptr && failure->kind == kind;
}

// A keychain refusal keeps the application collecting, at the loaded identity's interval or at
// 3600 seconds when none was loaded. Other errors ask for setup, with a separate text for an
// unusable configuration.
Status resolutionFailure(const ReportError& error, const std::optional<Identity>& loaded) {
  if (isFailure(error, ReportFailure::Kind::keychain)) {
    const double interval =
        loaded ? static_cast<double>(loaded->reportIntervalSeconds) : kUnknownIntervalSeconds;
    return {kKeychainRefused, interval, std::nullopt, false};
  }
  if (isFailure(error, ReportFailure::Kind::invalidConfiguration)) return needsSetup(kConfigurationUnusable);
  return needsSetup(kTokenUnusable);
}

Status atInterval(const Identity& identity, std::string message, std::optional<double> retry = std::nullopt) {
  return {std::move(message), static_cast<double>(identity.reportIntervalSeconds), retry, false};
}

}  // namespace

// identity_ keeps a reference to this engine's own backoff_, so saving a new identity also ends
// the wait that runWith checks.
DeliveryEngine::DeliveryEngine(const DeliveryDeps& deps)
    : keychain_(deps.keychain),
      server_(deps.server),
      flags_(deps.preferences),
      backoff_(deps.clock, deps.random),
      queue_(deps.folders.pendingReportsFolder(), deps.writeFile),
      identity_(IdentityStage::Deps{.keychain = deps.keychain,
                                    .preferences = deps.preferences,
                                    .enrollmentFile = deps.folders.enrollmentFile(),
                                    .server = deps.server,
                                    .computerNames = deps.computerNames,
                                    .backoff = backoff_}) {}

SetupState DeliveryEngine::setupState() { return identity_.setupState(); }

ReportResult<void> DeliveryEngine::saveIdentity(const Identity& identity) { return identity_.saveIdentity(identity); }

Status DeliveryEngine::deliver(const std::optional<std::string>& latestReport, std::stop_token stop) {
  const auto loaded = loadIdentity(keychain_);
  if (!loaded) return {kKeychainUnreadable, kUnknownIntervalSeconds, std::nullopt, false};
  if (!*loaded && !identity_.enrollmentFileExists()) return needsSetup(kNotSetUp);
  const auto resolved = identity_.resolveIdentity(*loaded, latestReport, stop);
  if (!resolved) return resolutionFailure(resolved.error(), *loaded);
  // Empty here means no configuration was found, or its token was already tried and must not be
  // sent again.
  if (!*resolved) return needsSetup(kSetUpAgain);
  return runWith(**resolved, latestReport, std::move(stop));
}

Status DeliveryEngine::runWith(const Identity& identity, const std::optional<std::string>& latestReport,
                               std::stop_token stop) {
  const auto folder = queue_.queueFolder(identity);
  if (!queue_.createQueueFolder(folder)) return atInterval(identity, kQueueNotSaved);
  // Runs never overlap, so any temporary file now is from a killed process.
  queue_.removeStaleTemporaries(folder);
  // A full queue refuses the new report; the run goes on with the queued ones.
  if (latestReport && !queue_.enqueue(*latestReport, folder)) return atInterval(identity, kQueueNotSaved);
  // Checked after queuing, so a report that arrives during a wait is kept on disk even though
  // nothing is sent.
  if (const auto wait = backoff_.remainingWait()) return atInterval(identity, kQueuedForRetry, *wait);

  const auto queued = queue_.queuedReports(folder);
  if (!queued) return atInterval(identity, kQueueNotUpdated);
  // Set-aside reports keep their place in the folder and would be uploaded again on later runs
  // without this filter.
  std::vector<std::filesystem::path> pending;
  std::copy_if(queued->begin(), queued->end(), std::back_inserter(pending),
               [&](const auto& file) { return !queue_.isSetAside(file); });

  // With 23 pending and no failures, this run takes the first 10 and asks for a retry after 1
  // second; the next takes 10 more and the last takes 3. Reports set aside on the way count
  // towards the ten.
  for (const auto& file : std::span(pending).first(std::min(pending.size(), kReportsPerRun))) {
    const auto bytes = queue_.read(file);
    if (!bytes) return atInterval(identity, kQueueNotUpdated);
    // An empty optional from read, for a file that is too large or not a regular one, is treated
    // like bytes that do not decode.
    const auto report = *bytes ? decodeReport(**bytes) : std::nullopt;
    if (!report) {
      if (!queue_.setAside(file, kInvalidLocalReport)) return atInterval(identity, kQueueNotUpdated);
      continue;
    }
    // The stop is looked at before each upload, and a cancelled one goes through the same error
    // handling as a failed one.
    auto sent = stop.stop_requested()
                    ? ReportResult<void>(unexpected(PlatformError{PlatformError::Kind::cancelled,
                                                                  "The upload was cancelled.", {}}))
                    : server_.sendReport(**bytes, report->reportId, identity, stop);
    if (sent) {
      // The server has accepted the device by now, so this is recorded even if the file cannot be
      // removed. A failed removal then replaces the success, because the file left behind is still
      // pending.
      flags_.markConfirmed(identity.deviceId);
      if (auto removed = queue_.remove(file); !removed) sent = unexpected(std::move(removed).error());
    }
    if (sent) {
      backoff_.reset();
      continue;
    }
    if (auto ending = afterUploadError(sent.error(), file, identity)) return std::move(*ending);
  }

  if (pending.size() > kReportsPerRun) return atInterval(identity, kSendingQueued, kBatchPauseSeconds);
  // Only set-aside reports can be left.
  const auto left = queue_.queuedReports(folder);
  if (!left) return atInterval(identity, kQueueNotUpdated);
  if (!left->empty()) return atInterval(identity, kSomeRejected);
  return atInterval(identity, pending.empty() ? kConnected : kReportSent);
}

std::optional<Status> DeliveryEngine::afterUploadError(const ReportError& error, const std::filesystem::path& file,
                                                       const Identity& identity) {
  // Null for errors of another type, so uploadErrorAction must answer setAside, showStatus or
  // waitAsAsked only for a ReportFailure.
  const auto* failure = std::get_if<ReportFailure>(&error);
  switch (uploadErrorAction(error)) {
    case UploadErrorAction::setAside:
      if (!queue_.setAside(file, serverRejectionText(failure->status))) return atInterval(identity, kQueueNotUpdated);
      return std::nullopt;
    case UploadErrorAction::rejectDevice:
      // From now on this identity is not usable, and the next run looks for a deployed token
      // instead.
      flags_.markRejected(identity.deviceId);
      return needsSetup(kDevicePaused);
    case UploadErrorAction::showStatus:
      return atInterval(identity, httpFailure(failure->status));
    case UploadErrorAction::waitAsAsked:
      return atInterval(identity, kRateLimited, backoff_.afterRateLimit(failure->retryAfterSeconds));
    case UploadErrorAction::backOff:
      break;
  }
  return atInterval(identity, kQueuedForRetry, backoff_.afterFailure());
}

}  // namespace vesk
