#include "app/headless/headless_windows.h"

#include <utility>

namespace vesk {

std::string setupRequiredSentence(const std::filesystem::path& enrollmentFile) {
  return "Setup required: deploy the enrolment file " + enrollmentFile.string() +
         ", owned by this user with mode 0600";
}

HeadlessWindows::HeadlessWindows(Deps deps) : setup_(std::move(deps)) {}

void HeadlessWindows::PrintingSetupWindow::showEmailForm() {
  if (!setupAnnounced_) deps_.printer.print(setupRequiredSentence(deps_.enrollmentFile));
  setupAnnounced_ = true;
  if (!deps_.readSetupAgain) return;
  // One pending read at a time: a new one replaces the old.
  reread_ = deps_.timers.oneShot(kSetupRereadPeriod, deps_.readSetupAgain);
  reread_->start();
}

void HeadlessWindows::PrintingSetupWindow::showConnecting(const std::string& message, bool busy) {
  setupAnnounced_ = false;
  deps_.printer.print(message);
  reread_.reset();
  // Not busy means stuck until someone retries: nobody is there to.
  if (busy || !deps_.retryConnection) return;
  reread_ = deps_.timers.oneShot(kConnectionRetryPeriod, deps_.retryConnection);
  reread_->start();
}

void HeadlessWindows::PrintingSetupWindow::setStatus(const std::string& message, bool) {
  deps_.printer.print(message);
}

}  // namespace vesk
