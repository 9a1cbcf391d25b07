#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/core/app_windows.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace vesk {

// The settings window: the computer name the reports carry, "Run Checks
// Now", the web-reporting row, the manual update check, support and
// uninstalling, and a second tab with the status text of the newest report.
// It keeps no application state beyond its controls; everything goes
// through the closures it is given. Closing only hides it; it is the
// parent of the uninstaller's and the update check's sheets.
class SettingsWindowView final : public QWidget, public SettingsWindow {
 public:
  // Every closure is required; all run on the main thread.
  struct Actions {
    // The stored computer name, or the empty string.
    std::function<std::string()> readName;
    // Stores a committed name; the empty name removes the stored one.
    std::function<void(const std::string&)> saveName;
    // Starts a collection if the application is ready.
    std::function<void()> runChecks;
    // Starts the uninstall dialog, with this window as its sheets' parent.
    std::function<void()> uninstall;
    // Shows the setup window's e-mail form if that is allowed.
    std::function<void()> setupReporting;
    // The status text of the newest report.
    std::function<std::string()> readStatus;
    // Shows, raises and activates a window.
    std::function<void(QWidget*)> presentWindow;
    // Works out the update check's sentence without blocking and hands it
    // to `done`, once, from any thread.
    std::function<void(std::function<void(std::string)> done)> updateMessage;
  };

  struct Details {
    // The application's version; nothing shows the maker alone.
    std::optional<std::string> version;
    std::string supportAddress;
    // Shown in the empty name field: the name the system gives the
    // computer, read when the window is built.
    std::string systemComputerName;
  };

  SettingsWindowView(Actions actions, Details details);

  // Refreshes the status text and shows the window. The stored name is
  // read again only when the window is not on screen, so a name being
  // typed survives.
  void present();

  void setStatusText(const std::string& text) override;
  void setReportingState(const std::string& text, bool setupButtonVisible) override;
  void close() override;

 private:
  friend class SettingsWindowViewTestPeer;

  QVBoxLayout* buildHeader(const std::optional<std::string>& version);
  QWidget* buildSettingsTab(const std::string& systemComputerName);
  QWidget* buildStatusTab();

  // Save, Return and "Run Checks Now": the typed name, trimmed and cut,
  // is stored and shown.
  void commitName();
  void run();
  void checkForUpdates();
  void updateAnswered(const std::string& sentence);
  void contactSupport();

  Actions actions_;
  std::string supportAddress_;
  QLineEdit* nameField_ = nullptr;
  QPlainTextEdit* statusText_ = nullptr;
  QLabel* reportingState_ = nullptr;
  QPushButton* setupButton_ = nullptr;
  // An update check runs; further clicks are ignored.
  bool checkingForUpdates_ = false;
};

}  // namespace vesk
