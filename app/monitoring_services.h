#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_deps.h"
#include "app/core/email_enrollment_worker.h"
#include "app/core/monitoring_app.h"
#include "app/core/report_delivery_service.h"
#include "app/core/status_menu.h"
#include "app/delivery/delivery_engine.h"
#include "app/delivery/report_delivery.h"
#include "app/delivery/report_server.h"
#include "app/qt/qprocess_agent_runner.h"
#include "app/qt/qt_main_thread.h"
#include "app/qt/qt_timers.h"
#include "common/computer_name.h"
#include "common/product_paths.h"

namespace vesk {

// Where the working parts find their files and the agent.
struct ServiceLocations {
  UserFolders folders;
  std::filesystem::path agent;
  // The system's root, "/" in the product.
  std::filesystem::path root = "/";
  AgentRunLimits agentLimits{};
};

// The application's working parts over its composition root, shared by the
// desktop and the headless mode: report delivery on its own thread, the
// agent runner, the main thread's timers and executor. Made and destroyed
// on the main thread, after the Qt application object exists; `deps` and
// `keychain` must outlive it.
class MonitoringServices {
 public:
  MonitoringServices(AppDeps& deps, Keychain& keychain, ServiceLocations locations);
  MonitoringServices(const MonitoringServices&) = delete;
  MonitoringServices& operator=(const MonitoringServices&) = delete;

  // What `MonitoringApp` needs, around the mode's windows and its way to quit.
  MonitoringAppDeps appDeps(AppWindows& windows, std::function<void()> quit,
                            std::function<void()> stateChanged = {});

  // The stored computer name, or the empty string.
  std::string computerName() const;
  // The name the system gives this computer, else its host name.
  std::string systemComputerName() const;
  // The settings window's status text for `state`, from the newest report.
  std::string statusText(const RunState& state) const;
  // What the status menu is built from at this moment.
  StatusMenuInputs menuInputs(const RunState& state) const;

  const UserFolders& folders() const { return locations_.folders; }
  const AppBuildSettings& settings() const { return deps_.settings(); }

 private:
  AppDeps& deps_;
  ServiceLocations locations_;
  NetworkReportServer server_;
  std::unique_ptr<ComputerNameSource> computerNames_;
  DeliveryEngine engine_;
  QtMainThreadExecutor mainThread_;
  // After what its thread uses, so that it stops first.
  ReportDelivery delivery_;
  ReportDeliveryService deliveryService_;
  EmailEnrollmentWorker emailEnrollment_;
  QProcessAgentRunner agent_;
  QtTimerFactory timers_;
};

}  // namespace vesk
