/*
 * Drives the application from start-up to regular reporting. The setup state picks the entry
 * point: collect at once, confirm a pending enrolment, or offer the e-mail form. A collection goes
 * from runAgent through agentFinished to startDelivery, and applyDeliveryStatus turns the server's
 * answer into readiness, timers and window texts. An enrolment ends in confirmConnection, which
 * joins the same path. agentRunning_, deliveryTask_, enrollmentTask_ and uninstallRunning_ are the
 * busy marks, so each step must clear its own mark before it starts the next one.
 */
#include "app/core/monitoring_app.h"

#include <utility>
#include <variant>

#include "app/core/timer_seconds.h"
#include "app/reporting/report_api.h"

namespace vesk {

namespace {

constexpr const char* kCheckingConnection = "Checking connection…";
constexpr const char* kSetupRequired = "Setup required";
constexpr const char* kConfigured = "Configured";
constexpr const char* kKeychainUnavailable = "Keychain unavailable";
constexpr const char* kKeychainStatus = "Web reporting could not read the device Keychain";
constexpr const char* kUnlockKeychain = "Unlock Keychain, then retry the connection to finish setup.";
constexpr const char* kSendingFirstReport = "Sending the first report to confirm the connection…";
constexpr const char* kFinishSetupSuffix = ". A report must reach the server to finish setup.";
constexpr const char* kFinishConnecting = "Finish connecting this Mac to continue.";
constexpr const char* kRequestingEmail = "Requesting a verification email…";
constexpr const char* kReportingSetUp = "Set up";
constexpr const char* kWebReportingSetUp = "Web reporting is set up";

// False for every other alternative of the variant, and for a PlatformError of another kind.
bool isCancellation(const ReportError& error) {
  const auto* platform = std::get_if<PlatformError>(&error);
  return platform && platform->kind == PlatformError::Kind::cancelled;
}

}  // namespace

MonitoringApp::MonitoringApp(MonitoringAppDeps deps) : deps_(std::move(deps)) {}

void MonitoringApp::start() {
  std::weak_ptr<char> alive = alive_;
  // No answer leaves everything as it was: no window opens and no timer starts.
  deps_.delivery.setupState({}, [this, alive](std::optional<SetupState> state) {
    if (alive.expired() || !state) return;
    applySetupState(*state);
    changed();
  });
}

void MonitoringApp::applySetupState(SetupState state) {
  switch (state) {
    case SetupState::ready:
      monitoringReady_ = true;
      deps_.windows.settingsWindow().setReportingState(kCheckingConnection, false);
      // The server's own interval replaces this one once a delivery brings it. The run below is
      // started directly and does not wait for the timer.
      setCollectionInterval(kFirstCollectionInterval);
      runAgent();
      return;
    case SetupState::pendingConfirmation:
      confirmConnection();
      return;
    case SetupState::setupRequired:
      deps_.windows.settingsWindow().close();
      offerSetup();
      return;
    // Neither a run nor a timer starts here. As monitoringReady_ is still false, a later
    // retryWebReports goes through confirmConnection.
    case SetupState::keychainUnavailable:
      webStatus_ = kKeychainStatus;
      deps_.windows.settingsWindow().setReportingState(kKeychainUnavailable, false);
      deps_.windows.setupWindow().showConnecting(kUnlockKeychain, false);
      return;
  }
}

// The e-mail form is offered; an uninstall in progress keeps it off screen.
void MonitoringApp::offerSetup() {
  canSetUpReporting_ = true;
  deps_.windows.settingsWindow().setReportingState(kSetupRequired, true);
  if (!uninstallRunning_) deps_.windows.setupWindow().showEmailForm();
}

void MonitoringApp::checkNow() {
  if (monitoringReady_) runAgent();
}

void MonitoringApp::runAgent() {
  if (agentRunning_ || deliveryTask_ || enrollmentTask_ || uninstallRunning_) return;
  errorMessage_.reset();
  // Set before the call, so that an answer arriving during startAgent would find the mark set and
  // could clear it.
  agentRunning_ = true;
  std::weak_ptr<char> alive = alive_;
  auto failure = deps_.agent.startAgent(deps_.readComputerName(), [this, alive](AgentResult result) {
    if (!alive.expired()) agentFinished(std::move(result));
  });
  // A returned sentence means the run did not start, so the mark is taken back here instead of in
  // agentFinished.
  if (failure) {
    agentRunning_ = false;
    showSetupProblem(*failure);
  }
  changed();
}

// The sentence is kept for the status menu and, until this Mac is
// connected, shown in the setup window with its retry button.
void MonitoringApp::showSetupProblem(const std::string& sentence) {
  errorMessage_ = sentence;
  if (!monitoringReady_) deps_.windows.setupWindow().showConnecting(sentence, false);
}

void MonitoringApp::agentFinished(AgentResult result) {
  // Must come before startDelivery, which drops the request while agentRunning_ is set; the report
  // of this run would then be lost.
  agentRunning_ = false;
  if (result) {
    startDelivery(std::move(result.value()));
    changed();
    return;
  }
  errorMessage_ = result.error();
  // Reports queued earlier still go out when this run produced none.
  if (monitoringReady_) {
    startDelivery(std::nullopt);
  } else {
    deps_.windows.setupWindow().showConnecting(result.error(), false);
  }
  changed();
}

void MonitoringApp::retryWebReports() {
  // Before the connection is confirmed, a retry needs a fresh report, so it runs the agent again.
  // Afterwards it only delivers, without a new report.
  if (monitoringReady_) {
    startDelivery(std::nullopt);
  } else {
    confirmConnection();
  }
}

void MonitoringApp::setCollectionInterval(std::optional<double> seconds) {
  // Bounded before the comparison, so that two requests that come down to the same period count as
  // equal.
  seconds = timerSeconds(seconds);
  // The same period keeps the running timer's phase.
  if (seconds == collectionInterval_) return;
  // The old timer goes first, and with no period nothing replaces it. For example, going from 3600
  // to 1800 seconds starts a new 1800-second timer, while a repeated 3600 returns above and the
  // next tick stays where it was.
  collectionTimer_.reset();
  collectionInterval_ = seconds;
  if (!seconds) return;
  collectionTimer_ = deps_.timers.repeating(timerMilliseconds(*seconds), [this] { checkNow(); });
  collectionTimer_->start();
}

void MonitoringApp::startDelivery(std::optional<std::string> report) {
  if (deliveryTask_ || agentRunning_ || uninstallRunning_ || enrollmentTask_) return;
  // This delivery takes the place of a waiting retry, and its status may set a new one. When the
  // retry timer's tick led here, the timer is destroyed from within its own callback.
  retryTimer_.reset();
  deliveryTask_.emplace();
  std::stop_token stop = deliveryTask_->get_token();
  std::weak_ptr<char> alive = alive_;
  deps_.delivery.deliver(std::move(report), stop, [this, alive, stop](std::optional<Status> status) {
    if (alive.expired()) return;
    // Without a status nothing is applied: the last web sentence and the collection timer stay,
    // but no new retry is set.
    if (!status) {
      deliveryTask_.reset();
      changed();
      return;
    }
    // The status does not say whether the enrolment is confirmed, so the setup state is asked for
    // next. deliveryTask_ stays set until this second answer, which keeps other runs out in
    // between.
    deps_.delivery.setupState(stop, [this, alive, status = *status](std::optional<SetupState> state) {
      if (alive.expired()) return;
      if (!state) {
        deliveryTask_.reset();
        changed();
        return;
      }
      applyDeliveryStatus(status, *state == SetupState::ready);
      changed();
    });
  });
}

// Example: while setup is unconfirmed, a status with interval 900 and retry 60 starts no
// collection timer. The setup window shows the message with the finish-setup suffix, and the retry
// timer later calls retryWebReports, which sends a first report again.
void MonitoringApp::applyDeliveryStatus(const Status& status, bool confirmed) {
  // Cleared first, so that the status text composed below no longer shows a running delivery.
  deliveryTask_.reset();
  webStatus_ = status.message;
  deps_.windows.settingsWindow().setStatusText(deps_.composeStatusText(runState()));

  if (status.needsEnrollment) {
    // The only place that takes readiness back. The return below also skips the retry, since
    // sending again cannot help until a new enrolment is made.
    monitoringReady_ = false;
    setCollectionInterval(std::nullopt);
    if (auto* settings = deps_.windows.existingSettingsWindow()) settings->close();
    offerSetup();
    return;
  }
  // An unconfirmed result leaves monitoringReady_ as it is, so a connection that was ready stays
  // ready.
  if (confirmed) {
    // Ready first: closing the setup window quits while not ready.
    monitoringReady_ = true;
    deps_.windows.setupWindow().close();
  }
  // Both are needed: a ready application whose status names no interval stops its periodic
  // collection, though checkNow still works.
  if (monitoringReady_ && status.interval) {
    canSetUpReporting_ = false;
    deps_.windows.settingsWindow().setReportingState(kConfigured, false);
    setCollectionInterval(status.interval);
  } else {
    setCollectionInterval(std::nullopt);
  }
  if (!monitoringReady_) deps_.windows.setupWindow().showConnecting(status.message + kFinishSetupSuffix, false);
  if (auto retry = timerSeconds(status.retry)) {
    retryTimer_ = deps_.timers.oneShot(timerMilliseconds(*retry), [this] { retryWebReports(); });
    retryTimer_->start();
  }
}

void MonitoringApp::confirmConnection() {
  if (agentRunning_ || deliveryTask_ || enrollmentTask_) return;
  // A retry left over from an earlier delivery would otherwise fire in the middle of this attempt.
  retryTimer_.reset();
  deps_.windows.setupWindow().showConnecting(kSendingFirstReport, true);
  runAgent();
}

void MonitoringApp::showRequiredSetup() {
  if (canSetUpReporting_) {
    if (!uninstallRunning_) deps_.windows.setupWindow().showEmailForm();
    return;
  }
  // Shows the last web-reporting sentence if there is one, and marks the window busy while a run
  // or a delivery is under way.
  deps_.windows.setupWindow().showConnecting(webStatus_.value_or(kFinishConnecting),
                                             agentRunning_ || deliveryTask_.has_value());
}

void MonitoringApp::cancelSetup() {
  if (monitoringReady_) return;
  // Running work is told to stop and the timers are dropped before quit, so that no tick can start
  // a new run in between.
  if (enrollmentTask_) enrollmentTask_->request_stop();
  if (deliveryTask_) deliveryTask_->request_stop();
  collectionTimer_.reset();
  retryTimer_.reset();
  if (agentRunning_) deps_.agent.terminate();
  deps_.quit();
}

void MonitoringApp::submitWorkEmail(const std::string& address) {
  if (!canSetUpReporting_ || enrollmentTask_ || deliveryTask_ || uninstallRunning_) return;
  const std::string computerName = enrollmentComputerNameNow();
  deps_.windows.setupWindow().setStatus(kRequestingEmail, true);
  // Stays set through the request, the wait for the link and the save. Every way out has to reset
  // it, or later runs, deliveries and submissions are dropped.
  enrollmentTask_.emplace();
  std::stop_token stop = enrollmentTask_->get_token();
  std::weak_ptr<char> alive = alive_;
  deps_.emailEnrollment.start(
      address, computerName, stop, [this, alive, stop](ReportResult<report_api::PendingEnrollment> pending) {
        if (alive.expired()) return;
        if (!pending) return enrollmentFailed(pending.error(), stop);
        // The request succeeded but setup was cancelled meanwhile, so the wait for the link is not
        // begun.
        if (stop.stop_requested()) {
          enrollmentTask_.reset();
          return;
        }
        deps_.windows.setupWindow().showWaitingForLink();
        deps_.emailEnrollment.waitForVerification(std::move(*pending), stop,
                                                  [this, alive, stop](ReportResult<Identity> identity) {
                                                    if (alive.expired()) return;
                                                    if (!identity) return enrollmentFailed(identity.error(), stop);
                                                    enrollmentConfirmed(std::move(*identity), stop);
                                                  });
      });
}

// The stored name when the user chose one, else the system's.
std::string MonitoringApp::enrollmentComputerNameNow() {
  std::optional<std::string> stored = deps_.readComputerName();
  // readComputerName gives an empty string for no stored name, which would otherwise pass as a
  // chosen one.
  if (stored && stored->empty()) stored.reset();
  return enrollmentComputerName(stored, deps_.computerNames);
}

void MonitoringApp::enrollmentConfirmed(Identity identity, std::stop_token stop) {
  if (stop.stop_requested()) {
    enrollmentTask_.reset();
    return;
  }
  std::weak_ptr<char> alive = alive_;
  deps_.delivery.saveIdentity(std::move(identity), stop,
                              [this, alive, stop](std::optional<ReportResult<void>> saved) {
                                if (alive.expired()) return;
                                // No answer: the save was stopped before it ran.
                                if (!saved) {
                                  enrollmentTask_.reset();
                                  return;
                                }
                                if (!*saved) return enrollmentFailed(saved->error(), stop);
                                enrollmentSaved();
                              });
}

void MonitoringApp::enrollmentSaved() {
  canSetUpReporting_ = false;
  deps_.windows.settingsWindow().setReportingState(kReportingSetUp, false);
  webStatus_ = kWebReportingSetUp;
  // Has to be cleared before confirmConnection, which returns at once while an enrolment is marked
  // as running.
  enrollmentTask_.reset();
  confirmConnection();
}

// The form is usable again with the reason; a cancelled enrolment says
// nothing, since closing the window quits.
void MonitoringApp::enrollmentFailed(const ReportError& error, std::stop_token stop) {
  if (!stop.stop_requested() && !isCancellation(error)) {
    deps_.windows.setupWindow().setStatus(report_api::setupFailureMessage(error), false);
  }
  // Cleared on cancellation too; canSetUpReporting_ is still true, so submitWorkEmail accepts
  // another try.
  enrollmentTask_.reset();
}

void MonitoringApp::changed() {
  if (deps_.stateChanged) deps_.stateChanged();
}

RunState MonitoringApp::runState() const {
  return RunState{monitoringReady_, agentRunning_, deliveryTask_.has_value(), errorMessage_, webStatus_};
}

}  // namespace vesk
