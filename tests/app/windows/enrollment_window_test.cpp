/*
 * Drives a real EnrollmentWindow through its public calls and simulated keys and clicks, then
 * checks what a person would see and which callbacks fired. The fixture gives the window closures
 * that record into a list and counters, and the peer reads the private widgets and folds the state
 * of the controls into one line that a test can compare. Apart from the check of the bare window,
 * a test first calls showEmailForm or showConnecting, since those calls present the window, and
 * then types into it or changes its status. The layout table builds a new window for each row so
 * that no state carries over, and the last test only writes pictures.
 */
#include "app/windows/enrollment_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/shell_test_application.h"
#include "app/shell/url_catcher.h"
#include "app/windows/window_colours.h"

namespace vesk {

class EnrollmentWindowTestPeer {
 public:
  explicit EnrollmentWindowTestPeer(EnrollmentWindow& window) : w(window) {}

  QLineEdit* field() const { return w.addressField_; }
  std::string title() const { return w.titleLabel_->text().toStdString(); }
  std::string instructions() const { return w.instructions_->text().toStdString(); }
  // Reads the label's own hidden flag, so the answer does not depend on the window being on
  // screen. Text left behind in a hidden label cannot pass for a status that is shown.
  std::string status() const { return w.statusLabel_->isHidden() ? "(hidden)" : w.statusLabel_->text().toStdString(); }
  // WindowText is the role a label paints its text with, as ButtonText is for the button below, so
  // these are the colours that reach the screen.
  QColor statusColour() const { return w.statusLabel_->palette().color(QPalette::WindowText); }
  QColor supportColour() const { return w.supportButton_->palette().color(QPalette::ButtonText); }
  QPushButton* sendButton() const { return w.sendButton_; }
  QPushButton* retryButton() const { return w.retryButton_; }
  QPushButton* supportButton() const { return w.supportButton_; }

  // What a person sees of the controls, in one line.
  std::string controls() const {
    std::string text;
    auto add = [&](const char* name, const QWidget* widget, bool showsEnabled = true) {
      // Asks whether the widget would show if the window did. A control inside a hidden container
      // drops out too, even when nobody hid the control itself.
      if (!widget->isVisibleTo(&w)) return;
      if (!text.empty()) text += ", ";
      text += name;
      if (showsEnabled && !widget->isEnabled()) text += " (disabled)";
    };
    add("form", w.emailForm_);
    add("field", w.addressField_);
    add("support", w.verificationSupport_, false);
    add("spinner", w.progress_, false);
    add("retry", w.retryButton_);
    add("send", w.sendButton_);
    // The default is read whether or not the button is enabled, so a busy form gives "send
    // (disabled); Return sends": the key still belongs to that button, which then ignores it.
    const QPushButton* byDefault = w.sendButton_->isDefault() ? w.sendButton_ : w.retryButton_->isDefault() ? w.retryButton_ : nullptr;
    if (byDefault) text += byDefault == w.sendButton_ ? "; Return sends" : "; Return retries";
    return text;
  }

 private:
  EnrollmentWindow& w;
};

namespace {

// The wording is spelled out here instead of being read from the window, so an accidental change
// of a text fails a test.
const std::string kSetUp = "Set up web reporting";
const std::string kSetUpInstructions = "Verify your work email to link this Mac to your company.";
const std::string kConnect = "Connect this Mac";
const std::string kConnectInstructions = "VeskMonitoring will finish setup once the first report reaches the server.";
const std::string kInbox = "Check your inbox, confirm the link, then return here.";
const std::string kInvalid = "Enter a valid work email address.";

// A dark appearance, as a desktop in dark mode hands it to Qt.
QPalette darkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xec));
  dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
  dark.setColor(QPalette::Text, QColor(0xec, 0xec, 0xec));
  dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  dark.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xec));
  dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
  dark.setColor(QPalette::Highlight, QColor(0x2f, 0x7d, 0xe1));
  dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
  dark.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
  dark.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
  // Setting a role without a group fills the active, inactive and disabled groups alike, so the
  // dimmer disabled colours have to come after the plain ones.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    dark.setColor(QPalette::Disabled, role, QColor(0x70, 0x70, 0x70));
  }
  return dark;
}

class EnrollmentWindowTest : public ::testing::Test {
 protected:
  // A URL handler is registered for the whole process. Dropping it after each test keeps one
  // test's catcher from receiving another's mail, even when an assertion ended the test early.
  void TearDown() override { QDesktopServices::unsetUrlHandler("mailto"); }

  // Shown and active, as the application's presentation leaves it.
  void present(QWidget* shown) {
    // Counts requests and not windows: a form that is already on screen asks to be presented
    // again, and that must show up here.
    ++presented;
    shown->show();
    shown->activateWindow();
  }

  // Sends real key events instead of setting the text, so the field reacts as it does to a person.
  // Clearing first makes the result independent of earlier typing.
  void type(const QString& text) {
    peer.field()->clear();
    QTest::keyClicks(peer.field(), text);
  }

  // Saves what the window looks like for a person to check.
  static void picture(EnrollmentWindow& window, const std::string& name) {
    const std::filesystem::path folder = VESK_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(folder);
    const auto file = folder / ("enrollment-window-" + name + ".png");
    // Laid out as the event loop would before a person sees it: a wrapped
    // label's new height reaches the outer layouts one pass at a time.
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(window.grab().save(QString::fromStdString(file.string()), "PNG")) << file;
  }

  std::vector<std::string> sent;
  int cancels = 0;
  int retries = 0;
  int presented = 0;
  // Declared after the list and the counters, so it is destroyed before them and its closures,
  // which write through this, never outlive what they write to.
  EnrollmentWindow window{{.send = [this](const std::string& address) { sent.push_back(address); },
                           .cancel = [this] { ++cancels; },
                           .retry = [this] { ++retries; },
                           .presentWindow = [this](QWidget* shown) { present(shown); }},
                          "support@example.com"};
  // Holds a reference to the window, so it has to stay below it.
  EnrollmentWindowTestPeer peer{window};
};

TEST_F(EnrollmentWindowTest, TheWindowItself) {
  EXPECT_EQ(window.windowTitle().toStdString(), "VeskMonitoring Setup");
  EXPECT_EQ(window.size(), QSize(472, 326));
  // Equal limits are what fixes the size: neither the user nor a longer text can resize the
  // window.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(peer.field()->accessibleName().toStdString(), "Work email");
  EXPECT_FALSE(peer.field()->placeholderText().isEmpty());
  EXPECT_EQ(peer.supportButton()->text().toStdString(), "support@example.com");
  EXPECT_TRUE(peer.supportButton()->font().underline());
}

TEST_F(EnrollmentWindowTest, Layouts) {
  struct Case {
    const char* why;
    std::function<void(EnrollmentWindow&)> show;
    std::string title;
    std::string instructions;
    std::string controls;
    std::string status;
  };
  const Case cases[] = {
      {"the empty form", [](EnrollmentWindow& w) { w.showEmailForm(); }, kSetUp, kSetUpInstructions,
       "form, field, send; Return sends", "(hidden)"},
      {"the form sending",
       [](EnrollmentWindow& w) {
         w.showEmailForm();
         // The second argument means busy: the spinner appears while the field and the send button
         // are disabled, and the form itself stays in place.
         w.setStatus("Requesting a verification email…", true);
       },
       kSetUp, kSetUpInstructions, "form, field (disabled), spinner, send (disabled); Return sends",
       "Requesting a verification email…"},
      {"waiting for the link",
       [](EnrollmentWindow& w) {
         w.showEmailForm();
         // Busy like the sending state, with the support section added and the window's own inbox
         // sentence as the status.
         w.showWaitingForLink();
       },
       kSetUp, kSetUpInstructions, "form, field (disabled), support, spinner, send (disabled); Return sends", kInbox},
      {"an error frees the form",
       [](EnrollmentWindow& w) {
         w.showEmailForm();
         w.showWaitingForLink();
         // A status that is not busy has to undo the whole waiting state: support and spinner go,
         // field and button work again.
         w.setStatus("The request expired. Check your work address and request a new email.", false);
       },
       kSetUp, kSetUpInstructions, "form, field, send; Return sends",
       "The request expired. Check your work address and request a new email."},
      {"connecting, busy",
       [](EnrollmentWindow& w) { w.showConnecting("Sending the first report to confirm the connection…", true); },
       kConnect, kConnectInstructions, "spinner, retry (disabled); Return retries",
       "Sending the first report to confirm the connection…"},
      {"connecting, a problem to retry",
       [](EnrollmentWindow& w) { w.showConnecting("Monitoring agent is missing", false); }, kConnect,
       kConnectInstructions, "retry; Return retries", "Monitoring agent is missing"},
      {"back to the form after connecting",
       [](EnrollmentWindow& w) {
         w.showConnecting("Monitoring agent is missing", false);
         // Switching back must also drop the problem text of the connecting layout, hence the
         // hidden status expected below.
         w.showEmailForm();
       },
       kSetUp, kSetUpInstructions, "form, field, send; Return sends", "(hidden)"},
  };
  for (const Case& c : cases) {
    // No row types or presses anything, so three callbacks may stay empty. Presenting must really
    // show the window because visibility is checked at the end.
    EnrollmentWindow w({.send = {}, .cancel = {}, .retry = {}, .presentWindow = [](QWidget* shown) { shown->show(); }},
                       "support@example.com");
    EnrollmentWindowTestPeer p(w);
    c.show(w);
    SCOPED_TRACE(c.why);
    EXPECT_EQ(p.title(), c.title);
    EXPECT_EQ(p.instructions(), c.instructions);
    EXPECT_EQ(p.controls(), c.controls);
    EXPECT_EQ(p.status(), c.status);
    EXPECT_TRUE(w.isVisible());
  }
}

TEST_F(EnrollmentWindowTest, AFormOnScreenKeepsWhatWasTyped) {
  window.showEmailForm();
  type("ada@exa");
  window.setStatus("Too many requests. Wait a few minutes and try again.", false);
  // Asking for the form while it is on screen only presents it again. Both the half-typed address
  // and the error survive.
  window.showEmailForm();
  EXPECT_EQ(peer.field()->text().toStdString(), "ada@exa");
  EXPECT_EQ(peer.status(), "Too many requests. Wait a few minutes and try again.");
  EXPECT_EQ(presented, 2);

  // Closing is what ends the attempt: the next form starts empty and without a status.
  window.close();
  window.showEmailForm();
  EXPECT_EQ(peer.field()->text().toStdString(), "");
  EXPECT_EQ(peer.status(), "(hidden)");
}

TEST_F(EnrollmentWindowTest, ReturnSendsTheTrimmedAddress) {
  window.showEmailForm();
  type("  ada@example.com ");
  QTest::keyClick(peer.field(), Qt::Key_Return);
  EXPECT_EQ(sent, (std::vector<std::string>{"ada@example.com"}));
  // Works a second time because sending does not make the window busy by itself. The owner has to
  // say so through setStatus.
  peer.sendButton()->click();
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(EnrollmentWindowTest, ReturnDoesNothingWhileBusy) {
  window.showEmailForm();
  type("ada@example.com");
  window.setStatus("Requesting a verification email…", true);
  // Sent to the window since the field is disabled now. Key_Return is the main key and Key_Enter
  // the one on the keypad, and both must be ignored.
  QTest::keyClick(&window, Qt::Key_Return);
  QTest::keyClick(&window, Qt::Key_Enter);
  EXPECT_TRUE(sent.empty());
}

TEST_F(EnrollmentWindowTest, AnInvalidAddressIsRefusedAndTheFieldHasTheFocus) {
  window.showEmailForm();
  // The application has a focus widget only while one of its windows is active, so the focus check
  // at the end would mean nothing without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  type("ada@localhost");
  // Moves the focus away first, so the last check proves that the refusal brought it back.
  peer.sendButton()->setFocus();
  peer.sendButton()->click();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(peer.status(), kInvalid);
  EXPECT_TRUE(peer.field()->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), peer.field());
}

TEST_F(EnrollmentWindowTest, ReturnRetriesWhenConnecting) {
  window.showConnecting("Monitoring agent is missing", false);
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(retries, 1);
  window.showConnecting("Sending the first report to confirm the connection…", true);
  QTest::keyClick(&window, Qt::Key_Return);
  // Still 1: the busy state disables the retry button, so the second Return is lost.
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(sent.empty());
}

TEST_F(EnrollmentWindowTest, EscapeClosesForgetsTheAddressAndCancels) {
  window.showEmailForm();
  type("ada@example.com");
  // Pressed inside the field, so the key has to get past the line edit to close the window.
  QTest::keyClick(peer.field(), Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(peer.field()->text().toStdString(), "");
}

TEST_F(EnrollmentWindowTest, EveryCloseCancels) {
  window.showConnecting("Monitoring agent is missing", false);
  window.close();
  EXPECT_EQ(cancels, 1);
  window.showConnecting("Monitoring agent is missing", false);
  QCloseEvent titleBarButton;
  // Delivers the close event directly, the way the title bar's button leads to one, without a call
  // to close(). The window was shown again before, so the count goes from 1 to 2.
  QApplication::sendEvent(&window, &titleBarButton);
  EXPECT_EQ(cancels, 2);
}

TEST_F(EnrollmentWindowTest, TheSupportAddressOpensANewMail) {
  UrlCatcher catcher;
  // Catches the mail address inside the process, so no mail program starts.
  QDesktopServices::setUrlHandler("mailto", &catcher, "open");
  window.showEmailForm();
  window.showWaitingForLink();
  peer.supportButton()->click();
  EXPECT_EQ(catcher.opened, (std::vector<std::string>{"mailto:support@example.com"}));
}

TEST_F(EnrollmentWindowTest, TheVerificationGreenFollowsTheAppearance) {
  struct Case {
    const char* why;
    QPalette palette;
    QColor green;
  };
  const Case cases[] = {
      {"light", QPalette(QColor(0xec, 0xec, 0xec)), QColor::fromRgbF(0.12f, 0.42f, 0.22f)},
      {"dark", darkPalette(), QColor::fromRgbF(0.42f, 0.86f, 0.57f)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verificationGreen(c.palette), c.green) << c.why;
    // The same window serves both rows, so the second also covers a change from light to dark. The
    // status colour must follow the new palette and not keep the old green.
    window.setPalette(c.palette);
    window.showEmailForm();
    window.showWaitingForLink();
    EXPECT_EQ(peer.statusColour(), c.green) << c.why;
    EXPECT_EQ(peer.supportColour(), c.green) << c.why;
    // Back to a plain status line: the secondary colour again.
    window.setStatus("Requesting a verification email…", true);
    EXPECT_EQ(peer.statusColour(), secondaryLabelColour(c.palette)) << c.why;
  }
}

TEST_F(EnrollmentWindowTest, Pictures) {
  window.showEmailForm();
  type("ada.lovelace@analytical.example");
  picture(window, "form");
  window.showWaitingForLink();
  picture(window, "waiting");
  // Long enough to wrap, which is the case where the label's height changes the layout.
  window.showConnecting("The server did not accept the report (HTTP 503). A report must reach the server to "
                        "finish setup.",
                        false);
  picture(window, "connecting");
  window.setPalette(darkPalette());
  window.showEmailForm();
  window.showWaitingForLink();
  picture(window, "waiting-dark");
}

}  // namespace
}  // namespace vesk
