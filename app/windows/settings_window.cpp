/*
 * Shows a two-tab settings window whose controls act through the closures in actions_, called
 * without a test for empty ones. The constructor builds both tabs, so the field, label, button and
 * status pointers are set before present or the setters use them. Save, Return and the check run
 * share commitName, which keeps the stored name and the field the same. The update check is the
 * one asynchronous path: checkForUpdates raises a flag, and updateAnswered lowers it on the main
 * thread and shows the answer.
 */
#include "app/windows/settings_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

#include "app/core/computer_name_edit.h"

namespace vesk {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The secondary label colour: the palette's tone for quieter text.
void useSecondaryColour(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
  label->setPalette(palette);
}

// Without a version the separator goes too; with "1.2" the line ends in " · Version 1.2".
QString makerLine(const std::optional<std::string>& version) {
  if (!version) return QStringLiteral("Tarrowby Ltd");
  return QStringLiteral("Tarrowby Ltd · Version ") + qt(*version);
}

// One row of the settings tab: its title on the left, the control the
// caller adds on the right, a flexible space between.
QHBoxLayout* addRow(QVBoxLayout* rows, const QString& title) {
  // The row has no parent until addLayout hands it to `rows`. Widgets the caller adds later land
  // after the stretch, which pushes them to the right edge.
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(new QLabel(title), 0, Qt::AlignVCenter);
  row->addStretch(1);
  rows->addLayout(row);
  return row;
}

QPushButton* addButton(QHBoxLayout* row, const QString& title) {
  auto* button = new QPushButton(title);
  row->addWidget(button, 0, Qt::AlignVCenter);
  return button;
}

}  // namespace

// Only supportAddress is moved out of `details`; the version and the system computer name are
// still read in the body.
SettingsWindowView::SettingsWindowView(Actions actions, Details details)
    : actions_(std::move(actions)), supportAddress_(std::move(details.supportAddress)) {
  setWindowTitle(QStringLiteral("Settings"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(520, 442);

  auto* tabs = new QTabWidget;
  // Of the window's 442 pixels, 22 are the top margin, 18 the spacing and 322 the tabs, which
  // leaves 80 for the header and the empty strip at the bottom.
  tabs->setFixedHeight(322);
  tabs->addTab(buildSettingsTab(details.systemComputerName), QStringLiteral("Settings"));
  tabs->addTab(buildStatusTab(), QStringLiteral("Status"));

  auto* column = new QVBoxLayout(this);
  // What the column leaves below the tabs stays empty.
  column->setContentsMargins(24, 22, 24, 0);
  column->setSpacing(18);
  column->addLayout(buildHeader(details.version));
  column->addWidget(tabs);
  column->addStretch(1);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

QVBoxLayout* SettingsWindowView::buildHeader(const std::optional<std::string>& version) {
  auto* name = new QLabel(QStringLiteral("VeskMonitoring"));
  QFont nameFont = name->font();
  // Sizes are in device-independent pixels, the points of the design.
  nameFont.setPixelSize(20);
  nameFont.setWeight(QFont::DemiBold);
  name->setFont(nameFont);

  auto* maker = new QLabel(makerLine(version));
  useSecondaryColour(maker);

  auto* header = new QVBoxLayout;
  header->setSpacing(3);
  header->addWidget(name, 0, Qt::AlignLeft);
  header->addWidget(maker, 0, Qt::AlignLeft);
  return header;
}

QWidget* SettingsWindowView::buildSettingsTab(const std::string& systemComputerName) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("settings"));
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(16, 18, 16, 0);
  rows->setSpacing(14);

  auto* nameRow = addRow(rows, QStringLiteral("Computer name"));
  nameField_ = new QLineEdit;
  nameField_->setFixedWidth(176);
  // A placeholder is not part of the field's text: committing an empty field passes on an empty
  // name, not the system's.
  nameField_->setPlaceholderText(qt(systemComputerName));
  nameField_->setAccessibleName(QStringLiteral("Computer name"));
  connect(nameField_, &QLineEdit::returnPressed, this, [this] { commitName(); });
  nameRow->addWidget(nameField_, 0, Qt::AlignVCenter);
  connect(addButton(nameRow, QStringLiteral("Save")), &QPushButton::clicked, this, [this] { commitName(); });

  auto* monitoringRow = addRow(rows, QStringLiteral("Monitoring"));
  connect(addButton(monitoringRow, QStringLiteral("Run Checks Now")), &QPushButton::clicked, this, [this] { run(); });

  auto* reportingRow = addRow(rows, QStringLiteral("Web reporting"));
  // This text stands until the first setReportingState call, which also decides whether the hidden
  // button below appears.
  reportingState_ = new QLabel(QStringLiteral("Checking setup…"));
  useSecondaryColour(reportingState_);
  reportingRow->addWidget(reportingState_, 0, Qt::AlignVCenter);
  setupButton_ = addButton(reportingRow, QStringLiteral("Set Up…"));
  setupButton_->hide();
  connect(setupButton_, &QPushButton::clicked, this, [this] { actions_.setupReporting(); });

  auto* updatesRow = addRow(rows, QStringLiteral("Software updates"));
  connect(addButton(updatesRow, QStringLiteral("Check for Updates…")), &QPushButton::clicked, this,
          [this] { checkForUpdates(); });

  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  rows->addWidget(line);

  auto* supportRow = addRow(rows, QStringLiteral("Support"));
  connect(addButton(supportRow, QStringLiteral("Contact Support…")), &QPushButton::clicked, this,
          [this] { contactSupport(); });

  auto* removeRow = addRow(rows, QStringLiteral("Remove VeskMonitoring"));
  connect(addButton(removeRow, QStringLiteral("Uninstall…")), &QPushButton::clicked, this,
          [this] { actions_.uninstall(); });

  rows->addStretch(1);
  return page;
}

QWidget* SettingsWindowView::buildStatusTab() {
  statusText_ = new QPlainTextEdit;
  statusText_->setReadOnly(true);
  // setReadOnly replaces the interaction flags, so this call must follow it to keep selection by
  // keyboard.
  statusText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  statusText_->setFrameShape(QFrame::NoFrame);
  statusText_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  statusText_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  statusText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  statusText_->document()->setDocumentMargin(14);

  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("status"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(statusText_);
  return page;
}

void SettingsWindowView::present() {
  setStatusText(actions_.readStatus());
  // Must be tested before presentWindow, after which the window would count as visible. Reopening
  // a closed window thus replaces a name that was typed but not saved.
  if (!isVisible()) nameField_->setText(qt(actions_.readName()));
  actions_.presentWindow(this);
}

void SettingsWindowView::setStatusText(const std::string& text) { statusText_->setPlainText(qt(text)); }

void SettingsWindowView::setReportingState(const std::string& text, bool setupButtonVisible) {
  reportingState_->setText(qt(text));
  setupButton_->setVisible(setupButtonVisible);
}

// Qualified to reach QWidget's close; the bare name would call this method again.
void SettingsWindowView::close() { QWidget::close(); }

void SettingsWindowView::commitName() {
  // The field is rewritten with the committed name, so it shows what was passed to saveName even
  // when the typed text was changed on the way. An empty result is saved as well.
  const std::string name = committedComputerName(nameField_->text().toStdString());
  actions_.saveName(name);
  nameField_->setText(qt(name));
}

void SettingsWindowView::run() {
  // The run carries the name as it was just typed, saved or not.
  commitName();
  actions_.runChecks();
}

void SettingsWindowView::checkForUpdates() {
  if (checkingForUpdates_) return;
  // Only updateAnswered lowers this flag, so updateMessage has to call back even when the check
  // fails, or later clicks stay ignored.
  checkingForUpdates_ = true;
  actions_.updateMessage([window = QPointer<SettingsWindowView>(this)](std::string sentence) {
    // The answer may come from another thread and after the window is
    // gone: it is posted to the main thread, which looks for the window.
    QCoreApplication* application = QCoreApplication::instance();
    // The instance is null once the application object is gone; the answer is then dropped.
    if (application == nullptr) return;
    // The application is the target because the window may already be destroyed when the answer
    // arrives; the QPointer is then null and the call does nothing. Queuing also means that an
    // answer given at once, inside updateMessage, is handled only after checkForUpdates has
    // returned.
    QMetaObject::invokeMethod(
        application,
        [window, sentence = std::move(sentence)] {
          if (window) window->updateAnswered(sentence);
        },
        Qt::QueuedConnection);
  });
}

void SettingsWindowView::updateAnswered(const std::string& sentence) {
  // Lowered before the visibility test, so an answer that finds the window closed still allows the
  // next check.
  checkingForUpdates_ = false;
  // Closed or hidden meanwhile: nobody is waiting for the sentence.
  if (!isVisible()) return;
  // open() returns at once, so the box has to be on the heap to outlive this method.
  // WA_DeleteOnClose frees it when it is dismissed, and the parent frees it if the window goes
  // first. Window modality blocks this window only.
  auto* sheet = new QMessageBox(QMessageBox::Information, QString(), qt(sentence), QMessageBox::Ok, this);
  sheet->setDefaultButton(QMessageBox::Ok);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

void SettingsWindowView::contactSupport() {
  QUrl mail;
  // The address is set as the URL's path so that QUrl can encode it; the system then picks the
  // mail program.
  mail.setScheme(QStringLiteral("mailto"));
  mail.setPath(qt(supportAddress_));
  QDesktopServices::openUrl(mail);
}

}  // namespace vesk
