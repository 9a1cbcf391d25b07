/*
 * A settings window that shows status text and passes button clicks to the callbacks in Actions,
 * each of which may be empty and is tested before use. The status text is pulled through
 * readStatus on each present(), while the reporting state is pushed in through
 * setReportingState().
 */
#include "app/desktop/settings_status_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace vesk {

// The widgets are children of this window or join it through its layout, so Qt deletes them with
// it.
SettingsStatusWindow::SettingsStatusWindow(Actions actions, const std::string& version)
    : actions_(std::move(actions)),
      reportingState_(new QLabel(QStringLiteral("Checking setup…"), this)),
      setupButton_(new QPushButton(QStringLiteral("Set Up…"), this)),
      statusText_(new QPlainTextEdit(this)) {
  setWindowTitle(QStringLiteral("VeskMonitoring Settings"));
  resize(560, 480);

  auto* header = new QLabel(QStringLiteral("VeskMonitoring %1").arg(QString::fromStdString(version)), this);
  QFont headerFont = header->font();
  headerFont.setPointSize(16);
  headerFont.setWeight(QFont::DemiBold);
  header->setFont(headerFont);

  // Hidden while the setup state is still unknown; setReportingState() decides whether it appears.
  setupButton_->hide();
  connect(setupButton_, &QPushButton::clicked, this, [this] {
    if (actions_.setupReporting) actions_.setupReporting();
  });
  auto* reportingRow = new QHBoxLayout;
  reportingRow->addWidget(reportingState_, 1);
  reportingRow->addWidget(setupButton_);

  auto* runChecks = new QPushButton(QStringLiteral("Run Checks Now"), this);
  connect(runChecks, &QPushButton::clicked, this, [this] {
    if (actions_.runChecks) actions_.runChecks();
  });

  auto* rows = new QFormLayout;
  rows->addRow(QStringLiteral("Web reporting"), reportingRow);
  rows->addRow(QString(), runChecks);

  statusText_->setReadOnly(true);
  statusText_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header);
  layout->addLayout(rows);
  // Only the status text has a stretch factor, so it takes the extra height when the window grows.
  layout->addWidget(statusText_, 1);
}

// The text is refreshed before the window is presented, so it does not open on an earlier status.
void SettingsStatusWindow::present() {
  if (actions_.readStatus) setStatusText(actions_.readStatus());
  if (actions_.present) actions_.present(this);
}

void SettingsStatusWindow::setStatusText(const std::string& text) {
  statusText_->setPlainText(QString::fromStdString(text));
}

void SettingsStatusWindow::setReportingState(const std::string& text, bool setupButtonVisible) {
  reportingState_->setText(QString::fromStdString(text));
  setupButton_->setVisible(setupButtonVisible);
}

// The qualified name is needed: a plain close() would call this function again without end.
void SettingsStatusWindow::close() { QWidget::close(); }

}  // namespace vesk
