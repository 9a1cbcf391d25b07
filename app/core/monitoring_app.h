#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/core/agent_runner.h"
#include "app/core/app_timers.h"
#include "app/core/app_windows.h"
#include "app/core/delivery_service.h"
#include "app/core/email_enrollment_service.h"
#include "app/core/run_state.h"
#include "common/computer_name.h"

namespace vesk {

// What the application core talks to; every member must outlive the app.
struct MonitoringAppDeps {
  TimerFactory& timers;
  AgentRunner& agent;
  DeliveryService& delivery;
  AppWindows& windows;
  EmailEnrollmentService& emailEnrollment;
  // The system's names, for an enrolment without a stored name.
  ComputerNameSource& computerNames;
  // The stored computer name, or the empty string.
  std::function<std::string()> readComputerName;
  // The settings window's status text for the application's state.
  std::function<std::string(const RunState&)> composeStatusText;
  // Ends the application at once.
  std::function<void()> quit;
  // Told after anything the status menu shows may have changed: an agent
  // run or a delivery started or ended, a new error or web-reporting
  // sentence. Optional.
  std::function<void()> stateChanged{};
};

// The menu-bar application's state and decisions without a GUI toolkit:
// start-up on the setup state, the collection timer, one collection cycle
// from tick to delivery result, and when setup is offered. Everything runs
// on the main thread.
//
// An agent run, a delivery run, an e-mail enrolment and an uninstall
// exclude each other: a request that meets one of them running is dropped
// silently, and the next tick or retry tries again.
class MonitoringApp {
 public:
  static constexpr double kFirstCollectionInterval = 3600;

  explicit MonitoringApp(MonitoringAppDeps deps);
  MonitoringApp(const MonitoringApp&) = delete;
  MonitoringApp& operator=(const MonitoringApp&) = delete;

  // Asks delivery for the setup state and starts what it calls for.
  void start();

  // The collection timer's tick and "Check Now".
  void checkNow();
  void runAgent();
  // The retry timer's tick.
  void retryWebReports();
  // The seconds come from the server; see `timerSeconds` for the bounds.
  void setCollectionInterval(std::optional<double> seconds);
  void startDelivery(std::optional<std::string> report);
  void applyDeliveryStatus(const Status& status, bool confirmed);
  // Sends a first report after an enrolment.
  void confirmConnection();
  // "Complete Setup…", and "Settings…" while not ready.
  void showRequiredSetup();
  // Run whenever the setup window closes: quits unless this Mac is connected.
  void cancelSetup();
  // The setup form's validated address: asks for the confirmation e-mail,
  // waits for the link, saves the identity and confirms the connection.
  void submitWorkEmail(const std::string& address);

  // Other long operations, so they take part in the busy rule.
  void setUninstallRunning(bool running) { uninstallRunning_ = running; }
  bool enrollmentRunning() const { return enrollmentTask_.has_value(); }

  RunState runState() const;
  bool monitoringReady() const { return monitoringReady_; }
  bool canSetUpReporting() const { return canSetUpReporting_; }
  std::optional<double> collectionInterval() const { return collectionInterval_; }

 private:
  friend class MonitoringAppTestPeer;

  void applySetupState(SetupState state);
  void agentFinished(AgentResult result);
  void offerSetup();
  void showSetupProblem(const std::string& sentence);
  void changed();
  std::string enrollmentComputerNameNow();
  void enrollmentConfirmed(Identity identity, std::stop_token stop);
  void enrollmentSaved();
  void enrollmentFailed(const ReportError& error, std::stop_token stop);

  MonitoringAppDeps deps_;
  // Held weakly by every pending answer, which does nothing once it is gone.
  std::shared_ptr<char> alive_ = std::make_shared<char>();

  bool agentRunning_ = false;
  std::optional<std::string> errorMessage_;
  bool uninstallRunning_ = false;
  std::optional<std::stop_source> deliveryTask_;
  std::unique_ptr<Timer> collectionTimer_;
  std::unique_ptr<Timer> retryTimer_;
  std::optional<double> collectionInterval_;
  std::optional<std::string> webStatus_;
  std::optional<std::stop_source> enrollmentTask_;
  bool canSetUpReporting_ = false;
  bool monitoringReady_ = false;
};

}  // namespace vesk
