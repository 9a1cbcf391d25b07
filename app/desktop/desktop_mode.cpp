#include "app/desktop/desktop_mode.h"

#include <QApplication>

#include <unistd.h>

#include <memory>
#include <optional>

#include "app/app_deps.h"
#include "app/core/monitoring_app.h"
#include "app/core/computer_name_edit.h"
#include "app/core/previous_login_item.h"
#include "app/core/uninstall_command.h"
#include "app/core/uninstaller.h"
#include "app/desktop/desktop_windows.h"
#include "app/desktop/running_location.h"
#include "app/monitoring_services.h"
#include "app/qt/manual_update_check.h"
#include "app/qt/qprocess_removal_process.h"
#include "app/shell/activation_policy.h"
#include "app/shell/desktop_links.h"
#include "app/shell/status_tray.h"
#include "app/shell/window_presenter.h"
#include "app/windows/alert_sheets.h"
#include "common/product_paths.h"

namespace vesk {
namespace {

// The application's parts in the order they are made; destroyed in reverse,
// so nothing outlives what it refers to.
class DesktopApplication {
 public:
  explicit DesktopApplication(AppDeps& deps)
      : deps_(deps),
        services_(deps, deps.keychain(),
                  {.folders = currentUserFolders(), .agent = QProcessAgentRunner::defaultAgentPath()}),
        presenter_(setActivationPolicy, [this] { openSettings(); }),
        windows_([this] { return makeSetupWindow(); }, [this] { return makeSettingsWindow(); }),
        tray_([this] { return services_.menuInputs(app_->runState()); }, [this](MenuAction action) { chosen(action); }),
        updates_(deps.settings().productVersion, deps.settings().updateFeedUrl),
        ownLoginItem_(makeOwnLoginItem(services_.folders())),
        sheets_([this]() -> QWidget* { return &windows_.settingsWindow(); }) {
    app_.emplace(services_.appDeps(windows_, [] { QCoreApplication::quit(); }, [this] { tray_.refresh(); }));
    uninstaller_.emplace(UninstallerDeps{.sheets = sheets_,
                                         .process = removal_,
                                         .keychain = deps_.keychain(),
                                         .loginItem = *ownLoginItem_,
                                         .runningLocation = runningApplicationLocation(),
                                         .system = system_,
                                         .plan = platformRemovalPlan(system_, ::getuid()),
                                         .otherWorkRunning = [this] { return longOperationRunning(*app_); },
                                         .setUninstallRunning =
                                             [this](bool running) {
                                               app_->setUninstallRunning(running);
                                               tray_.refresh();
                                             },
                                         .terminate = [] { QCoreApplication::quit(); },
                                         .log = writeSystemLogLine});
  }

  void start() {
    cleanUpPreviousLoginItem();
    tray_.show();
    app_->start();
  }

 private:
  std::unique_ptr<EnrollmentWindow> makeSetupWindow() {
    return std::make_unique<EnrollmentWindow>(
        EnrollmentWindow::Actions{.send = [this](const std::string& address) { app_->submitWorkEmail(address); },
                                  .cancel = [this] { app_->cancelSetup(); },
                                  .retry = [this] { app_->confirmConnection(); },
                                  .presentWindow = [this](QWidget* window) { presenter_.present(window); }},
        deps_.settings().supportEmail);
  }

  std::unique_ptr<SettingsWindowView> makeSettingsWindow() {
    return std::make_unique<SettingsWindowView>(
        SettingsWindowView::Actions{
            .readName = [this] { return services_.computerName(); },
            .saveName = [this](const std::string& name) { storeComputerName(deps_.preferences(), name); },
            .runChecks =
                [this] {
                  if (app_->monitoringReady()) app_->runAgent();
                },
            .uninstall = [this] { uninstaller_->confirmUninstall(); },
            .setupReporting =
                [this] {
                  // The e-mail form, unless an uninstall runs.
                  if (app_->canSetUpReporting()) app_->showRequiredSetup();
                },
            .readStatus = [this] { return services_.statusText(app_->runState()); },
            .presentWindow = [this](QWidget* window) { presenter_.present(window); },
            .updateMessage = [this](std::function<void(std::string)> done) { updates_.checkForUpdates(std::move(done)); }},
        SettingsWindowView::Details{.version = deps_.settings().productVersion,
                                    .supportAddress = deps_.settings().supportEmail,
                                    .systemComputerName = services_.systemComputerName()});
  }

  void openSettings() {
    if (app_->monitoringReady()) {
      windows_.settingsWindow().present();
    } else {
      app_->showRequiredSetup();
    }
  }

  void chosen(MenuAction action) {
    switch (action) {
      case MenuAction::none:
        return;
      case MenuAction::checkNow:
        app_->checkNow();
        return;
      case MenuAction::openSettings:
        openSettings();
        return;
      case MenuAction::openWebsite:
        openWebsite(deps_.settings().websiteUrl);
        return;
      case MenuAction::contactSupport:
        contactSupport(deps_.settings().supportEmail);
        return;
      case MenuAction::showRequiredSetup:
        app_->showRequiredSetup();
        return;
      case MenuAction::quit:
        QCoreApplication::quit();
        return;
    }
  }

  // The package's login start replaces a login item an older version made.
  void cleanUpPreviousLoginItem() {
    if (!systemStartsAtLogin(system_)) return;
    removePreviousLoginItem(*ownLoginItem_, runningApplicationLocation(), system_, writeSystemLogLine);
  }

  AppDeps& deps_;
  const SystemLocations system_{};
  MonitoringServices services_;
  WindowPresenter presenter_;
  DesktopWindows windows_;
  StatusTray tray_;
  SystemUpdateCheck updates_;
  std::unique_ptr<LoginItems> ownLoginItem_;
  QtAlertSheets sheets_;
  QProcessRemovalProcess removal_;
  // Made last: everything above is in their dependencies.
  std::optional<MonitoringApp> app_;
  std::optional<Uninstaller> uninstaller_;
};

}  // namespace

int runDesktop(int argc, char** argv) {
  QApplication qtApplication(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VeskMonitoring"));
  // The application lives in the panel; closing its windows never ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  AppDeps deps;
  DesktopApplication application(deps);
  application.start();
  return QApplication::exec();
}

}  // namespace vesk
