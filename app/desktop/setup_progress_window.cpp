/*
 * Shows the setup state as a title, a status sentence, a busy bar and a retry button. The show
 * methods set the title and pass through setStatus, or fill in the labels themselves, and then ask
 * the owner's present callback to bring the window up. Retry and closing go back to the owner
 * through the other callbacks, so the window starts no connection itself.
 */
#include "app/desktop/setup_progress_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace vesk {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

SetupProgressWindow::SetupProgressWindow(Actions actions, std::filesystem::path enrollmentFile)
    : actions_(std::move(actions)),
      enrollmentFile_(std::move(enrollmentFile)),
      title_(new QLabel(this)),
      status_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      retry_(new QPushButton(QStringLiteral("Retry Connection"), this)) {
  setWindowTitle(QStringLiteral("VeskMonitoring Setup"));
  setFixedSize(472, 240);
  QFont heading = title_->font();
  heading.setPointSize(18);
  heading.setWeight(QFont::DemiBold);
  title_->setFont(heading);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Without a range the bar shows that something is going on, not how far.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(120);

  auto* quit = new QPushButton(QStringLiteral("Quit"), this);
  // Escape presses Quit, so it takes the same path as a click: close(), then closeEvent, then the
  // cancel callback.
  quit->setShortcut(Qt::Key_Escape);
  connect(quit, &QPushButton::clicked, this, [this] { close(); });
  connect(retry_, &QPushButton::clicked, this, [this] {
    if (actions_.retry) actions_.retry();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(quit);
  buttons->addStretch();
  buttons->addWidget(progress_);
  buttons->addWidget(retry_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(26, 24, 26, 20);
  layout->setSpacing(13);
  layout->addWidget(title_);
  layout->addWidget(status_);
  layout->addStretch();
  layout->addLayout(buttons);
  // The empty message gives the window a defined first state without presenting it, so
  // constructing it puts nothing on screen.
  showConnecting("", false);
}

void SetupProgressWindow::showEmailForm() {
  title_->setText(QStringLiteral("Set up web reporting"));
  status_->setText(QStringLiteral("This computer is not set up yet. Your IT department sets it up by placing the "
                                  "file %1 on it, owned by you and readable only by you.")
                       .arg(QString::fromStdString(enrollmentFile_.string())));
  progress_->hide();
  retry_->show();
  present();
}

// A message presents the window; an empty one changes the labels silently.
void SetupProgressWindow::showConnecting(const std::string& message, bool busy) {
  title_->setText(QStringLiteral("Connecting this Mac"));
  setStatus(message, busy);
  if (!message.empty()) present();
}

// The bar and the retry button exclude each other, so no retry can be clicked while a try is shown
// as busy.
void SetupProgressWindow::setStatus(const std::string& message, bool busy) {
  status_->setText(qt(message));
  progress_->setVisible(busy);
  retry_->setVisible(!busy);
}

// Clears the sentence and shows the bar, but leaves the title as it was and does not present the
// window.
void SetupProgressWindow::showWaitingForLink() { setStatus("", true); }

// The qualified name matters: a plain close() here would call this method again without end.
void SetupProgressWindow::close() { QWidget::close(); }

// Hiding by any means (the title bar's button, Quit, the application)
// counts as closing the setup.
void SetupProgressWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (actions_.cancel) actions_.cancel();
}

void SetupProgressWindow::present() {
  if (actions_.present) actions_.present(this);
}

}  // namespace vesk
