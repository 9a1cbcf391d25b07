#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <functional>

#include "app/core/app_windows.h"

namespace vesk {

// The setup window as far as the application drives it today: the
// connection's progress and errors with a retry button. Setting the Mac up
// by e-mail comes with its own form; until then the form's place says which
// file company IT deploys to set it up.
class SetupProgressWindow final : public QWidget, public SetupWindow {
 public:
  struct Actions {
    std::function<void()> retry;
    // Run whenever the window closes.
    std::function<void()> cancel;
    std::function<void(QWidget*)> present;
  };

  SetupProgressWindow(Actions actions, std::filesystem::path enrollmentFile);

  void showEmailForm() override;
  void showConnecting(const std::string& message, bool busy) override;
  void setStatus(const std::string& message, bool busy) override;
  void showWaitingForLink() override;
  void close() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void present();

  Actions actions_;
  std::filesystem::path enrollmentFile_;
  QLabel* title_;
  QLabel* status_;
  QProgressBar* progress_;
  QPushButton* retry_;
};

}  // namespace vesk
