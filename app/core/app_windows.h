#pragma once

#include <string>

namespace vesk {

// The setup window: the e-mail form and the connection progress.
class SetupWindow {
 public:
  virtual ~SetupWindow() = default;
  virtual void showEmailForm() = 0;
  virtual void showConnecting(const std::string& message, bool busy) = 0;
  // Only the status line and the busy state.
  virtual void setStatus(const std::string& message, bool busy) = 0;
  virtual void showWaitingForLink() = 0;
  // Hides the window; closing runs the application's `cancelSetup`.
  virtual void close() = 0;
};

// The settings window.
class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual void setStatusText(const std::string& text) = 0;
  // The web-reporting row: its sentence and whether the setup button shows.
  virtual void setReportingState(const std::string& text, bool setupButtonVisible) = 0;
  virtual void close() = 0;
};

// Builds each window on first use and keeps it for the life of the process.
class AppWindows {
 public:
  virtual ~AppWindows() = default;
  virtual SetupWindow& setupWindow() = 0;
  virtual SettingsWindow& settingsWindow() = 0;
  // The settings window if it was ever built, without building it.
  virtual SettingsWindow* existingSettingsWindow() = 0;
};

}  // namespace vesk
