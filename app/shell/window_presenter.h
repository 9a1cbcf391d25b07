#pragma once

#include <functional>
#include <set>

#include "app/shell/activation_policy.h"
#include "app/shell/event_callback.h"

class QWidget;

namespace vesk {

// Brings the application's windows to the front and keeps the set of those
// still open. While the set is not empty the application is regular (Dock
// icon and menu bar on macOS); the last window to close returns it to
// accessory. Windows are hidden on close, never destroyed. On each
// presented window Ctrl+Q (Command-Q on macOS) closes the front presented
// window and never quits, and Ctrl+, opens the settings.
class WindowPresenter {
 public:
  // `setPolicy` switches the application (setActivationPolicy in the
  // application); `openSettings` is the settings command.
  WindowPresenter(std::function<void(ActivationPolicy)> setPolicy, std::function<void()> openSettings);
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Adds `window` to the set, makes the application regular and shows,
  // raises and activates the window.
  void present(QWidget* window);

  bool isPresented(QWidget* window) const;

  // Closes the active window when it is presented and no sheet (a modal
  // dialog of its own) is open over it; otherwise nothing.
  void closeFrontWindow();

 private:
  void prepare(QWidget* window);
  void leave(QWidget* window);

  std::function<void(ActivationPolicy)> setPolicy_;
  std::function<void()> openSettings_;
  std::set<QWidget*> presented_;
  // Windows that already carry the shortcuts and the close watch.
  std::set<QWidget*> prepared_;
  // Also the context of every connection made here: none outlives this.
  EventCallback closeWatch_;
};

}  // namespace vesk
