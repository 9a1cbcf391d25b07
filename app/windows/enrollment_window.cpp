/*
 * Builds the setup window's widgets once, in the constructor, and then switches them between an
 * address form, a wait for the e-mailed link and a connecting view with a retry button.
 * showEmailForm and showConnecting pick the visible widgets and the default button, then pass the
 * window to presentWindow. setStatus is the shared reset: it ends the waiting look and sets the
 * busy state, and showWaitingForLink builds on it. User actions leave through the closures in
 * actions_, and each closure is tested before it is called, so an empty one does nothing.
 */
#include "app/windows/enrollment_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

#include "app/core/work_email.h"
#include "app/windows/window_colours.h"

namespace vesk {
namespace {

constexpr int kContentWidth = 472;
constexpr int kContentHeight = 326;
constexpr int kIconSize = 56;

const QString kSetUpTitle = QStringLiteral("Set up web reporting");
const QString kSetUpInstructions = QStringLiteral("Verify your work email to link this Mac to your company.");
const QString kConnectTitle = QStringLiteral("Connect this Mac");
const QString kConnectInstructions =
    QStringLiteral("VeskMonitoring will finish setup once the first report reaches the server.");
constexpr const char* kCheckYourInbox = "Check your inbox, confirm the link, then return here.";
constexpr const char* kInvalidAddress = "Enter a valid work email address.";

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The system font in another size (device-independent pixels) and weight.
QFont systemFont(int pixelSize, QFont::Weight weight) {
  QFont font;
  // A size of 0 keeps the default font's own size, so a caller can change the weight alone.
  if (pixelSize > 0) font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

// Labels draw their text with WindowText and buttons with ButtonText; setting both lets one helper
// serve either. Starting from the widget's current palette leaves its other roles as they were.
void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

// The product image, drawn sharp at the screen's pixel ratio.
QPixmap productImage(qreal pixelRatio) {
  // At a pixel ratio of 2 this allocates 112 x 112 real pixels. Once the ratio is set on the
  // pixmap, the painter works in 56 x 56 logical units, so the target rectangle below is the same
  // on every screen.
  QPixmap pixmap(QSize(kIconSize, kIconSize) * pixelRatio);
  pixmap.setDevicePixelRatio(pixelRatio);
  // A new pixmap's contents are undefined, so it is cleared before the image is drawn over it.
  pixmap.fill(Qt::transparent);
  QSvgRenderer image(QStringLiteral(":/vesk/windows/images/vesk-square.svg"));
  QPainter painter(&pixmap);
  image.render(&painter, QRectF(0, 0, kIconSize, kIconSize));
  return pixmap;
}

// Installs the layout on `owner`, which then owns it; `owner` must not have a layout yet.
QVBoxLayout* column(QWidget* owner, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace

EnrollmentWindow::EnrollmentWindow(Actions actions, std::string supportAddress)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      actions_(std::move(actions)),
      supportAddress_(std::move(supportAddress)) {
  setWindowTitle(QStringLiteral("VeskMonitoring Setup"));
  setFixedSize(kContentWidth, kContentHeight);

  auto* body = new QVBoxLayout;
  body->setSpacing(0);
  body->addWidget(buildHeader());
  body->addSpacing(20);
  body->addWidget(buildEmailForm());
  body->addSpacing(13);
  body->addWidget(buildStatusBlock());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(26, 24, 26, 20);
  layout->setSpacing(0);
  layout->addLayout(body);
  layout->addStretch();
  layout->addWidget(buildBottom());

  // The widget pointers have no initialisers and are filled in by the four build methods. All four
  // must have run before this point, because applyColours and setStatus use widgets from the
  // header, the form, the status block and the bottom row.
  applyColours();
  setStatus("", false);
  addressField_->setFocus();
  // The available geometry leaves out space the system reserves, such as the menu bar. rect()
  // already has the fixed size, so the window can be centred before it is shown.
  if (const QScreen* display = screen()) move(display->availableGeometry().center() - rect().center());
}

QWidget* EnrollmentWindow::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);

  auto* text = new QWidget(header);
  auto* textColumn = column(text, 6);
  brandLabel_ = new QLabel(QStringLiteral("VeskMonitoring"), text);
  brandLabel_->setFont(systemFont(13, QFont::DemiBold));
  titleLabel_ = new QLabel(kSetUpTitle, text);
  titleLabel_->setFont(systemFont(24, QFont::DemiBold));
  instructions_ = new QLabel(kSetUpInstructions, text);
  instructions_->setWordWrap(true);
  textColumn->addWidget(brandLabel_);
  textColumn->addWidget(titleLabel_);
  textColumn->addWidget(instructions_);

  auto* icon = new QLabel(header);
  icon->setFixedSize(kIconSize, kIconSize);
  icon->setPixmap(productImage(devicePixelRatioF()));

  row->addWidget(text, 1);
  row->addWidget(icon, 0, Qt::AlignTop);
  return header;
}

QWidget* EnrollmentWindow::buildEmailForm() {
  emailForm_ = new QWidget(this);
  auto* form = column(emailForm_, 6);
  auto* label = new QLabel(QStringLiteral("Work email"), emailForm_);
  label->setFont(systemFont(0, QFont::Medium));
  addressField_ = new QLineEdit(emailForm_);
  addressField_->setPlaceholderText(QStringLiteral("jane.doe@company.com"));
  addressField_->setAccessibleName(QStringLiteral("Work email"));
  label->setBuddy(addressField_);
  form->addWidget(label);
  form->addWidget(addressField_);
  return emailForm_;
}

QWidget* EnrollmentWindow::buildStatusBlock() {
  auto* block = new QWidget(this);
  auto* status = column(block, 5);
  statusLabel_ = new QLabel(block);
  statusLabel_->setWordWrap(true);
  statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  verificationSupport_ = new QWidget(block);
  auto* support = column(verificationSupport_, 3);
  supportHint_ = new QLabel(QStringLiteral("If you don’t receive an email, contact"), verificationSupport_);
  supportButton_ = new QPushButton(qt(supportAddress_), verificationSupport_);
  supportButton_->setFlat(true);
  supportButton_->setCursor(Qt::PointingHandCursor);
  supportButton_->setAutoDefault(false);
  QFont linkFont = systemFont(0, QFont::DemiBold);
  linkFont.setUnderline(true);
  supportButton_->setFont(linkFont);
  // Borderless: only the underlined address, aligned with the hint.
  supportButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  connect(supportButton_, &QPushButton::clicked, this, [this] { emailSupport(); });
  support->addWidget(supportHint_);
  support->addWidget(supportButton_, 0, Qt::AlignLeft);
  // Stays hidden until showWaitingForLink; setStatus hides it again.
  verificationSupport_->hide();

  status->addWidget(statusLabel_);
  status->addWidget(verificationSupport_);
  return block;
}

QWidget* EnrollmentWindow::buildBottom() {
  auto* bottom = new QWidget(this);
  auto* layout = column(bottom, 12);
  auto* separator = new QFrame(bottom);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);

  auto* quit = new QPushButton(QStringLiteral("Quit"), bottom);
  quit->setAutoDefault(false);
  // Goes through close() so that Quit runs the same closeEvent clean-up as the title bar's button.
  connect(quit, &QPushButton::clicked, this, [this] { close(); });
  progress_ = new SpinningIndicator(bottom);
  retryButton_ = new QPushButton(QStringLiteral("Retry Connection"), bottom);
  retryButton_->setAutoDefault(false);
  retryButton_->hide();
  connect(retryButton_, &QPushButton::clicked, this, [this] {
    if (actions_.retry) actions_.retry();
  });
  sendButton_ = new QPushButton(QStringLiteral("Send Verification Email"), bottom);
  sendButton_->setAutoDefault(false);
  connect(sendButton_, &QPushButton::clicked, this, [this] { requestEmail(); });

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(quit);
  buttons->addStretch();
  buttons->addWidget(progress_);
  buttons->addWidget(retryButton_);
  buttons->addWidget(sendButton_);

  layout->addWidget(separator);
  layout->addLayout(buttons);
  return bottom;
}

void EnrollmentWindow::showEmailForm() {
  // A form already on screen keeps what was typed and its status line.
  const bool alreadyOnScreen = isVisible() && !emailForm_->isHidden();
  // The check above has to come before emailForm_->show() below, which would make the form count
  // as on screen. Coming from the connecting view the form is hidden, so the field and status are
  // cleared. A repeated call during the wait for the link leaves the message, the spinner and the
  // disabled field alone.
  titleLabel_->setText(kSetUpTitle);
  instructions_->setText(kSetUpInstructions);
  emailForm_->show();
  sendButton_->show();
  retryButton_->hide();
  setDefaultButton(sendButton_);
  if (!alreadyOnScreen) {
    addressField_->clear();
    setStatus("", false);
  }
  if (actions_.presentWindow) actions_.presentWindow(this);
}

void EnrollmentWindow::showConnecting(const std::string& message, bool busy) {
  titleLabel_->setText(kConnectTitle);
  instructions_->setText(kConnectInstructions);
  emailForm_->hide();
  sendButton_->hide();
  retryButton_->show();
  // setStatus does not touch the retry button, so its enabled state is set here. A later setStatus
  // call on its own changes the message and spinner but not whether Retry can be pressed.
  retryButton_->setEnabled(!busy);
  setDefaultButton(retryButton_);
  setStatus(message, busy);
  if (actions_.presentWindow) actions_.presentWindow(this);
}

void EnrollmentWindow::setStatus(const std::string& message, bool busy) {
  // Must be cleared before applyColours, which reads it to choose the status line's colour.
  waitingForLink_ = false;
  statusLabel_->setFont(QFont());
  verificationSupport_->hide();
  applyColours();
  statusLabel_->setText(qt(message));
  // A hidden label takes no room in the layout, so an empty message leaves no blank line.
  statusLabel_->setHidden(message.empty());
  addressField_->setEnabled(!busy);
  sendButton_->setEnabled(!busy);
  progress_->setSpinning(busy);
}

void EnrollmentWindow::showWaitingForLink() {
  // Has to come first, since setStatus clears the flag, font and support block set below. Passing
  // busy keeps the field and Send disabled until a later setStatus with busy false.
  setStatus(kCheckYourInbox, true);
  waitingForLink_ = true;
  statusLabel_->setFont(systemFont(14, QFont::DemiBold));
  verificationSupport_->show();
  // Runs a second time because setStatus coloured the line while waitingForLink_ was still false.
  applyColours();
}

// The qualified name selects QWidget's close; an unqualified call would recurse into this method.
void EnrollmentWindow::close() { QWidget::close(); }

// Whichever way the window goes (its close button, Quit, Escape, the
// application), the address is forgotten and setup is cancelled.
void EnrollmentWindow::closeEvent(QCloseEvent* event) {
  // Qt hides the window only after this handler returns, so `cancel` runs while it still counts as
  // visible. The status line is left as it is; the next showEmailForm finds the window hidden and
  // resets it.
  event->accept();
  addressField_->clear();
  if (actions_.cancel) actions_.cancel();
}

// Return presses the default button, Escape is Quit.
void EnrollmentWindow::keyPressEvent(QKeyEvent* event) {
  // A plain QWidget, unlike QDialog, does not press its default button on Return, so it is done
  // here. Retry's enabled state is tested in the condition below, while Send's is left to
  // requestEmail.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (sendButton_->isDefault() && !sendButton_->isHidden()) {
        requestEmail();
      } else if (retryButton_->isDefault() && !retryButton_->isHidden() && retryButton_->isEnabled()) {
        retryButton_->click();
      }
      return;
    case Qt::Key_Escape:
      close();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void EnrollmentWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // applyColours changes only the child widgets' palettes, not the window's own, so it does not
  // set off this event again.
  if (event->type() == QEvent::PaletteChange) applyColours();
}

void EnrollmentWindow::requestEmail() {
  // A busy form ignores Return as well as the button.
  if (!sendButton_->isEnabled()) return;
  // A valid address is handed on without changing the form; the busy state is expected to come
  // back through setStatus. An invalid one stays in the field for correction, with the focus
  // returned to it.
  if (const auto address = validWorkEmail(addressField_->text().toStdString())) {
    if (actions_.send) actions_.send(*address);
    return;
  }
  setStatus(kInvalidAddress, false);
  addressField_->setFocus();
}

void EnrollmentWindow::emailSupport() {
  QUrl url;
  // Building the URL from its parts lets QUrl encode the address where needed.
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(qt(supportAddress_));
  QDesktopServices::openUrl(url);
}

// Takes one of the two buttons and clears the other, so they are not both default; keyPressEvent
// relies on this to decide what Return does.
void EnrollmentWindow::setDefaultButton(QPushButton* button) {
  sendButton_->setDefault(button == sendButton_);
  retryButton_->setDefault(button == retryButton_);
}

void EnrollmentWindow::applyColours() {
  // Reads the window's palette rather than the labels', whose text colours earlier calls have
  // already replaced. Repeating the call therefore gives the same result.
  const QPalette& colours = palette();
  const QColor green = verificationGreen(colours);
  setTextColour(brandLabel_, colours.color(QPalette::Highlight));
  setTextColour(instructions_, secondaryLabelColour(colours));
  setTextColour(statusLabel_, waitingForLink_ ? green : secondaryLabelColour(colours));
  setTextColour(supportHint_, green);
  setTextColour(supportButton_, green);
}

}  // namespace vesk
