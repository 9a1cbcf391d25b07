#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/app_deps.h"
#include "app/core/login_items.h"
#include "app/core/monitoring_app.h"
#include "app/core/uninstaller.h"
#include "app/desktop/desktop_windows.h"
#include "app/monitoring_services.h"
#include "app/qt/manual_update_check.h"
#include "app/qt/qprocess_removal_process.h"
#include "app/shell/status_tray.h"
#include "app/shell/window_presenter.h"
#include "app/windows/alert_sheets.h"
#include "common/product_paths.h"

namespace vesk {

// The menu-bar application in a desktop session, put together: the tray,
// the windows, the update check and the uninstaller over the working parts.
// The parts are made in the order declared and destroyed in reverse, so
// nothing outlives what it refers to. Lives on the main thread, after the
// QApplication exists.
class DesktopApplication {
 public:
  // `quit` ends the application ("Quit", closing setup before the computer
  // is connected, a finished uninstall).
  DesktopApplication(AppDeps& deps, ServiceLocations locations, std::function<void()> quit);
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

  // Start-up: the old login item's clean-up, the icon, the setup state.
  void start();

  const MonitoringApp& app() const { return *app_; }
  // The setup window once it was needed.
  EnrollmentWindow* existingSetupWindow() { return windows_.existingSetupWindow(); }

 private:
  std::unique_ptr<EnrollmentWindow> makeSetupWindow();
  std::unique_ptr<SettingsWindowView> makeSettingsWindow();
  void openSettings();
  void chosen(MenuAction action);
  void cleanUpPreviousLoginItem();

  AppDeps& deps_;
  std::function<void()> quit_;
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

}  // namespace vesk
