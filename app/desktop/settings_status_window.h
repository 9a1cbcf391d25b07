#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>

#include "app/core/app_windows.h"

namespace vesk {

// The settings window as far as the application drives it today: the
// version, the web-reporting row and the status text of the newest report,
// with "Run Checks Now". Naming the computer and uninstalling come with the
// full window.
class SettingsStatusWindow final : public QWidget, public SettingsWindow {
 public:
  struct Actions {
    std::function<std::string()> readStatus;
    std::function<void()> runChecks;
    std::function<void()> setupReporting;
    std::function<void(QWidget*)> present;
  };

  SettingsStatusWindow(Actions actions, const std::string& version);

  // Shows the window with a fresh status text.
  void present();

  void setStatusText(const std::string& text) override;
  void setReportingState(const std::string& text, bool setupButtonVisible) override;
  void close() override;

 private:
  Actions actions_;
  QLabel* reportingState_;
  QPushButton* setupButton_;
  QPlainTextEdit* statusText_;
};

}  // namespace vesk
