#include "app/core/uninstaller.h"

#include <utility>

#include "app/core/monitoring_app.h"
#include "app/reporting/identity_store.h"

namespace vesk {
namespace {

const Alert kDevelopmentBuild{.message = "VeskMonitoring is running from a development build",
                              .informativeText = "Open the installed app in Applications to uninstall it."};
const Alert kBusy{.message = "VeskMonitoring is busy",
                  .informativeText = "Finish or cancel the setup or check before uninstalling."};
const Alert kNotUninstalled{.message = "VeskMonitoring could not be uninstalled"};

constexpr int kUninstallButton = 1;
const Alert kConfirmation{
    .message = "Uninstall VeskMonitoring?",
    .informativeText =
        "This removes the installed app and its login item. Your local report and preferences are retained.",
    .buttons = {{.title = "Cancel", .role = AlertButtonRole::cancel, .isDefault = true},
                {.title = "Uninstall…", .role = AlertButtonRole::destructive}},
    .warning = true};

}  // namespace

Uninstaller::Uninstaller(UninstallerDeps deps) : deps_(std::move(deps)) {}

void Uninstaller::confirmUninstall() {
  if (!deps_.sheets.hasWindow() || running_) return;
  // A copy elsewhere would delete the installed product, not itself; this
  // comes first, so even an idle development build is refused.
  if (deps_.runningLocation != installedApplicationLocation(deps_.system)) {
    deps_.sheets.show(kDevelopmentBuild, nullptr);
    return;
  }
  if (deps_.otherWorkRunning()) {
    deps_.sheets.show(kBusy, nullptr);
    return;
  }
  std::weak_ptr<char> alive = alive_;
  deps_.sheets.show(kConfirmation, [this, alive](int chosen) {
    if (!alive.expired() && chosen == kUninstallButton) startUninstall();
  });
}

// Checked again: an agent run may have started while the sheet was open.
void Uninstaller::startUninstall() {
  if (running_ || deps_.otherWorkRunning()) return;
  setRunning(true);
  std::weak_ptr<char> alive = alive_;
  deps_.process.start(deps_.plan.command, [this, alive](RemovalExit exit) {
    if (!alive.expired()) uninstallFinished(exit);
  });
}

// A removal that could not start ends here too, as a failure.
void Uninstaller::uninstallFinished(const RemovalExit& exit) {
  setRunning(false);
  switch (deps_.plan.readExit(exit)) {
    case RemovalOutcome::removed:
      // The product is gone; only the user's own traces of it are left.
      deps_.keychain.remove(deviceQuery());
      removePreviousLoginItem(deps_.loginItem, deps_.runningLocation, deps_.system, deps_.log);
      deps_.terminate();
      return;
    case RemovalOutcome::cancelled:
      return;
    case RemovalOutcome::failed:
      // Nothing is rolled back; the user may try again.
      deps_.sheets.show(kNotUninstalled, nullptr);
      return;
  }
}

void Uninstaller::setRunning(bool running) {
  running_ = running;
  deps_.setUninstallRunning(running);
}

bool longOperationRunning(const MonitoringApp& app) {
  const RunState state = app.runState();
  return state.agentRunning || state.deliveryRunning || app.enrollmentRunning();
}

}  // namespace vesk
