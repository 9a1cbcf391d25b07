#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include "app/core/status_alert.h"
#include "app/core/status_menu.h"
#include "app/shell/event_callback.h"

namespace vesk {

// The menu-bar icon and its status menu. The menu is rebuilt from the
// inputs each time it is about to open; the icon's badge, its tool tip and
// the desktop notifications follow the overall status line at each
// refresh. Lives on the main thread.
class StatusTray {
 public:
  // `readInputs` is asked for what the menu shows at the moment it opens or
  // the tray refreshes; `chosen` receives the command picked from the menu.
  StatusTray(std::function<StatusMenuInputs()> readInputs, std::function<void(MenuAction)> chosen);
  StatusTray(const StatusTray&) = delete;
  StatusTray& operator=(const StatusTray&) = delete;

  // Puts the icon in the panel, then refreshes it.
  void show();

  // Re-reads the inputs: call it whenever something the overall status
  // line depends on may have changed (a new report, the application
  // becoming ready or not). The passing of time alone needs no call.
  void refresh();

 private:
  friend class StatusTrayTestPeer;

  void rebuildMenu();
  void renderIcon();
  void iconActivated(QSystemTrayIcon::ActivationReason reason);
  void watchForLineChange(const StatusMenuInputs& inputs);

  std::function<StatusMenuInputs()> readInputs_;
  std::function<void(MenuAction)> chosen_;
  // Declared before the icon, which refers to it, so it outlives it.
  QMenu menu_;
  QSystemTrayIcon icon_;
  // Fires when the status line next changes with time alone.
  QTimer lineChange_;
  EventCallback paletteWatch_;
  bool badged_ = false;
  std::optional<std::string> shownLine_;
  std::function<void(const StatusAlert&)> showAlert_;
};

}  // namespace vesk
