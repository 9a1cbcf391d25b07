#pragma once

#include <functional>

#include "app/shell/status_tray.h"

namespace vesk {

// The tray's parts a test looks at, and its notifications caught before
// they reach the desktop.
class StatusTrayTestPeer {
 public:
  static QMenu& menu(StatusTray& tray) { return tray.menu_; }
  static QSystemTrayIcon& icon(StatusTray& tray) { return tray.icon_; }
  static QTimer& lineChangeTimer(StatusTray& tray) { return tray.lineChange_; }
  // Instead of showing them.
  static void catchAlerts(StatusTray& tray, std::function<void(const StatusAlert&)> sink) {
    tray.showAlert_ = std::move(sink);
  }
  // Before showing them.
  static void watchAlerts(StatusTray& tray, std::function<void(const StatusAlert&)> sink) {
    tray.showAlert_ = [sink = std::move(sink), show = std::move(tray.showAlert_)](const StatusAlert& alert) {
      sink(alert);
      show(alert);
    };
  }
};

}  // namespace vesk
