/*
 * Connects the tray, the windows, the update check and the uninstaller to one MonitoringApp
 * through callbacks. Menu choices and window actions are forwarded to app_, services_ or
 * uninstaller_, and the tray and the settings window read app_'s run state back. Several of those
 * callbacks dereference app_, which is empty until the constructor body fills it, so none of them
 * may run before then. start() comes after construction.
 */
#include "app/desktop/desktop_application.h"

#include <unistd.h>

#include <utility>

#include "app/core/computer_name_edit.h"
#include "app/core/previous_login_item.h"
#include "app/core/uninstall_command.h"
#include "app/desktop/running_location.h"
#include "app/shell/activation_policy.h"
#include "app/shell/desktop_links.h"

namespace vesk {

// `deps` is kept by reference and must outlive this object. The login item is made from
// services_.folders(), so services_ has to stay declared before ownLoginItem_. The sheets receive
// a function instead of a window, so the settings window need not exist yet.
DesktopApplication::DesktopApplication(AppDeps& deps, ServiceLocations locations, std::function<void()> quit)
    : deps_(deps),
      quit_(std::move(quit)),
      services_(deps, deps.keychain(), std::move(locations)),
      presenter_(setActivationPolicy, [this] { openSettings(); }),
      windows_([this] { return makeSetupWindow(); }, [this] { return makeSettingsWindow(); }),
      tray_([this] { return services_.menuInputs(app_->runState()); }, [this](MenuAction action) { chosen(action); }),
      updates_(deps.settings().productVersion, deps.settings().updateFeedUrl),
      ownLoginItem_(makeOwnLoginItem(services_.folders())),
      sheets_([this]() -> QWidget* { return &windows_.settingsWindow(); }) {
  // Filled in the body because it takes windows_ and a tray refresh, and both of those call back
  // into app_.
  app_.emplace(services_.appDeps(
      windows_, [this] { quit_(); }, [this] { tray_.refresh(); }));
  // The running location and the removal plan for this user id are worked out once, here; whether
  // other work is running is asked afresh through the callback.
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
                                             // The flag changes first, because the tray takes its
                                             // inputs from app_->runState() and a refresh before
                                             // the change would read the old state.
                                             app_->setUninstallRunning(running);
                                             tray_.refresh();
                                           },
                                       .terminate = [this] { quit_(); },
                                       .log = writeSystemLogLine});
}

void DesktopApplication::start() {
  cleanUpPreviousLoginItem();
  tray_.show();
  app_->start();
}

// windows_ calls this on the first request and keeps the result, so these callbacks serve every
// later showing too. Retry goes to confirmConnection(), not back through submitWorkEmail().
std::unique_ptr<EnrollmentWindow> DesktopApplication::makeSetupWindow() {
  return std::make_unique<EnrollmentWindow>(
      EnrollmentWindow::Actions{.send = [this](const std::string& address) { app_->submitWorkEmail(address); },
                                .cancel = [this] { app_->cancelSetup(); },
                                .retry = [this] { app_->confirmConnection(); },
                                .presentWindow = [this](QWidget* window) { presenter_.present(window); }},
      deps_.settings().supportEmail);
}

// The name and the status are fetched anew each time the window calls their callbacks, while the
// version, the support address and the system's computer name are read once, when the window is
// built.
std::unique_ptr<SettingsWindowView> DesktopApplication::makeSettingsWindow() {
  return std::make_unique<SettingsWindowView>(
      SettingsWindowView::Actions{
          .readName = [this] { return services_.computerName(); },
          .saveName = [this](const std::string& name) { storeComputerName(deps_.preferences(), name); },
          .runChecks =
              [this] {
                // Does nothing until monitoring is ready. The menu's check goes through
                // app_->checkNow() instead of starting the agent from here.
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
          .updateMessage =
              [this](std::function<void(std::string)> done) { updates_.checkForUpdates(std::move(done)); }},
      SettingsWindowView::Details{.version = deps_.settings().productVersion,
                                  .supportAddress = deps_.settings().supportEmail,
                                  .systemComputerName = services_.systemComputerName()});
}

// Serves both the menu and presenter_'s callback. Until monitoring is ready it leads to the
// required setup, and the settings window is not built on this path.
void DesktopApplication::openSettings() {
  if (app_->monitoringReady()) {
    windows_.settingsWindow().present();
  } else {
    app_->showRequiredSetup();
  }
}

// There is no default case, so a compiler that checks switches can point out a new MenuAction left
// unhandled here; at run time such a value would do nothing.
void DesktopApplication::chosen(MenuAction action) {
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
      quit_();
      return;
  }
}

// The package's login start replaces a login item an older version made.
void DesktopApplication::cleanUpPreviousLoginItem() {
  // Without a system-wide login start the old item is kept, since removing it could leave the
  // application with no start at login.
  if (!systemStartsAtLogin(system_)) return;
  removePreviousLoginItem(*ownLoginItem_, runningApplicationLocation(), system_, writeSystemLogLine);
}

}  // namespace vesk
