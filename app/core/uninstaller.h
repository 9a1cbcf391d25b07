#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/login_items.h"
#include "app/core/previous_login_item.h"
#include "app/core/uninstall_command.h"
#include "app/core/uninstaller_seams.h"
#include "app/reporting/keychain.h"
#include "common/product_paths.h"

namespace vesk {

class MonitoringApp;

// What the uninstaller talks to; every reference must outlive it.
struct UninstallerDeps {
  // Sheets on the settings window.
  AlertSheets& sheets;
  RemovalProcess& process;
  // Loses the device identity once the product is gone.
  Keychain& keychain;
  // The login item an older version registered (makeOwnLoginItem).
  LoginItems& loginItem;
  // Where the application runs from, as installedApplicationLocation names it.
  std::filesystem::path runningLocation;
  SystemLocations system;
  // platformRemovalPlan(system, getuid()) in the product.
  RemovalPlan plan;
  // Whether an agent run, a delivery or an e-mail enrolment is going on
  // (longOperationRunning in the product).
  std::function<bool()> otherWorkRunning;
  // Tells the application an uninstall started or ended, so its own long
  // operations wait (MonitoringApp::setUninstallRunning).
  std::function<void(bool)> setUninstallRunning;
  // Ends the application.
  std::function<void()> terminate;
  LogLine log;
};

// Removes the installed product from the settings window's "Uninstall…":
// a refusal or a confirmation sheet first, then the privileged removal as a
// child process, and on success the device identity and the old login item
// go and the application ends. The user's data folder and preferences stay.
// Everything runs on the main thread.
class Uninstaller {
 public:
  explicit Uninstaller(UninstallerDeps deps);
  Uninstaller(const Uninstaller&) = delete;
  Uninstaller& operator=(const Uninstaller&) = delete;

  // The settings window's `uninstall`: refuses a development build or a busy
  // application with a sheet, otherwise asks for confirmation; shows nothing
  // while an uninstall runs.
  void confirmUninstall();
  // Runs the removal, unless anything long is going on.
  void startUninstall();
  bool running() const { return running_; }

 private:
  void uninstallFinished(const RemovalExit& exit);
  void setRunning(bool running);

  UninstallerDeps deps_;
  bool running_ = false;
  // Held weakly by the confirmation's answer and the process's exit.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// An agent run, a delivery or an e-mail enrolment: what refuses an uninstall
// with the busy sheet.
bool longOperationRunning(const MonitoringApp& app);

}  // namespace vesk
