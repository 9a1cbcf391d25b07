#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>

#include "app/core/app_windows.h"
#include "app/windows/spinning_indicator.h"

namespace vesk {

// The setup window: the work-address form that starts an e-mail
// enrolment, the wait for the confirmation link, and the progress of the
// first report with a retry. Built once and kept; closing only hides it,
// and every close runs `cancel`.
class EnrollmentWindow final : public QWidget, public SetupWindow {
 public:
  struct Actions {
    // Gets the validated, trimmed work address.
    std::function<void(const std::string&)> send;
    // Run whenever the window closes.
    std::function<void()> cancel;
    // Retries the connection.
    std::function<void()> retry;
    // Brings the window to the front.
    std::function<void(QWidget*)> presentWindow;
  };

  EnrollmentWindow(Actions actions, std::string supportAddress);

  void showEmailForm() override;
  void showConnecting(const std::string& message, bool busy) override;
  void setStatus(const std::string& message, bool busy) override;
  void showWaitingForLink() override;
  void close() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class EnrollmentWindowTestPeer;

  QWidget* buildHeader();
  QWidget* buildEmailForm();
  QWidget* buildStatusBlock();
  QWidget* buildBottom();
  void requestEmail();
  void emailSupport();
  void setDefaultButton(QPushButton* button);
  // Colours follow the palette in use, light or dark.
  void applyColours();

  Actions actions_;
  std::string supportAddress_;
  bool waitingForLink_ = false;

  QLineEdit* addressField_;
  QWidget* emailForm_;
  QLabel* instructions_;
  QLabel* statusLabel_;
  QWidget* verificationSupport_;
  QLabel* supportHint_;
  QPushButton* supportButton_;
  QPushButton* sendButton_;
  QPushButton* retryButton_;
  QLabel* titleLabel_;
  SpinningIndicator* progress_;
  QLabel* brandLabel_;
};

}  // namespace vesk
