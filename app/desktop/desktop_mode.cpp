#include "app/desktop/desktop_mode.h"

#include <QApplication>

#include <memory>
#include <optional>

#include "app/app_deps.h"
#include "app/core/monitoring_app.h"
#include "app/core/previous_login_item.h"
#include "app/desktop/desktop_windows.h"
#include "app/desktop/running_location.h"
#include "app/monitoring_services.h"
#include "app/shell/activation_policy.h"
#include "app/shell/desktop_links.h"
#include "app/shell/status_tray.h"
#include "app/shell/window_presenter.h"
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
        tray_([this] { return services_.menuInputs(app_->runState()); }, [this](MenuAction action) { chosen(action); }) {
    app_.emplace(services_.appDeps(windows_, [] { QCoreApplication::quit(); }, [this] { tray_.refresh(); }));
  }

  void start() {
    cleanUpPreviousLoginItem();
    tray_.show();
    app_->start();
  }

 private:
  std::unique_ptr<SetupProgressWindow> makeSetupWindow() {
    return std::make_unique<SetupProgressWindow>(
        SetupProgressWindow::Actions{.retry = [this] { app_->confirmConnection(); },
                                     .cancel = [this] { app_->cancelSetup(); },
                                     .present = [this](QWidget* window) { presenter_.present(window); }},
        services_.folders().enrollmentFile());
  }

  std::unique_ptr<SettingsStatusWindow> makeSettingsWindow() {
    return std::make_unique<SettingsStatusWindow>(
        SettingsStatusWindow::Actions{
            .readStatus = [this] { return services_.statusText(app_->runState()); },
            .runChecks =
                [this] {
                  if (app_->monitoringReady()) app_->runAgent();
                },
            .setupReporting =
                [this] {
                  if (app_->canSetUpReporting()) app_->showRequiredSetup();
                },
            .present = [this](QWidget* window) { presenter_.present(window); }},
        deps_.settings().productVersion);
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
    const SystemLocations system;
    if (!systemStartsAtLogin(system)) return;
    auto loginItems = makeOwnLoginItem(services_.folders());
    removePreviousLoginItem(*loginItems, runningApplicationLocation(), system, writeSystemLogLine);
  }

  AppDeps& deps_;
  MonitoringServices services_;
  WindowPresenter presenter_;
  DesktopWindows windows_;
  StatusTray tray_;
  // Made last: everything above is in its dependencies.
  std::optional<MonitoringApp> app_;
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
