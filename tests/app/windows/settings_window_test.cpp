/*
 * Checks the settings window from outside: how its tabs are laid out, which closures its controls
 * call and in what order, and what becomes of an update answer that arrives late, from another
 * thread or after the window is gone. In the fixture the closures that act append to calls_, the
 * readers return stored strings, and the update closure keeps the window's done callback so that a
 * test decides when to answer. An answer travels through the main thread's event queue, so settle
 * has to run before its effect is checked. Small helpers find buttons and open sheets, and
 * rowsAsSeen turns widget geometry into rows of text.
 */
#include "app/windows/settings_window.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/core/status_text.h"
#include "app/shell/shell_test_application.h"

namespace vesk {

// The accessors return references to widgets that the window owns, so none may be used once the
// window has been reset.
class SettingsWindowViewTestPeer {
 public:
  static QLineEdit& nameField(SettingsWindowView& window) { return *window.nameField_; }
  static QPlainTextEdit& statusText(SettingsWindowView& window) { return *window.statusText_; }
  static QLabel& reportingState(SettingsWindowView& window) { return *window.reportingState_; }
  static QPushButton& setupButton(SettingsWindowView& window) { return *window.setupButton_; }
  static bool checkingForUpdates(const SettingsWindowView& window) { return window.checkingForUpdates_; }
};

namespace {

using Peer = SettingsWindowViewTestPeer;

// Throws instead of returning null, so a renamed button fails the test with its title in the
// message rather than crashing it. Hidden buttons are found too, and the first match wins.
QPushButton& button(QWidget& window, const QString& title) {
  const auto buttons = window.findChildren<QPushButton*>();
  const auto found =
      std::find_if(buttons.begin(), buttons.end(), [&](const QPushButton* b) { return b->text() == title; });
  if (found == buttons.end()) throw std::runtime_error("no button " + title.toStdString());
  return **found;
}

std::vector<QMessageBox*> openSheets(QWidget& window) {
  std::vector<QMessageBox*> sheets;
  for (auto* box : window.findChildren<QMessageBox*>()) {
    // A dismissed box can remain a child of the window for a while, so only visible ones count as
    // open.
    if (box->isVisible()) sheets.push_back(box);
  }
  return sheets;
}

// What the window's closures were asked, in order, over a stored name.
class SettingsWindowTest : public ::testing::Test {
 protected:
  // Builds the window without presenting it. The closures capture the fixture, and passing nullopt
  // as the version gives the header without one.
  std::unique_ptr<SettingsWindowView> makeWindow(std::optional<std::string> version = "1.2.3") {
    return std::make_unique<SettingsWindowView>(
        SettingsWindowView::Actions{
            .readName = [this] { return storedName_; },
            .saveName =
                [this](const std::string& name) {
                  // Stored before it is logged, so a check run that follows reads the new name, as
                  // "run with Lab Mac" shows further down.
                  storedName_ = name;
                  calls_.push_back("save " + name);
                },
            .runChecks = [this] { calls_.push_back("run with " + storedName_); },
            .uninstall = [this] { calls_.push_back("uninstall"); },
            .setupReporting = [this] { calls_.push_back("set up"); },
            .readStatus = [this] { return status_; },
            .presentWindow =
                [this](QWidget* window) {
                  // Presenting is logged as well, so the expected call lists begin with "present".
                  // The show() is needed because the visibility checks and mouse clicks rely on a
                  // window that is up.
                  calls_.push_back("present");
                  window->show();
                },
            .updateMessage =
                [this](std::function<void(std::string)> done) { updateChecks_.push_back(std::move(done)); }},
        SettingsWindowView::Details{.version = std::move(version),
                                    .supportAddress = "help desk@example.com",
                                    .systemComputerName = "Studio Mac"});
  }

  // Delivers what the answer posted to the main thread.
  static void settle() { QCoreApplication::processEvents(); }

  std::string storedName_;
  // Read again on each present, so a test can change it between two calls and see which one the
  // window shows.
  std::string status_ = "No monitoring report yet";
  std::vector<std::string> calls_;
  // One entry for each check the window started, in order. The copies live in the fixture and can
  // be called even after the window is destroyed.
  std::vector<std::function<void(std::string)>> updateChecks_;
};

// Each row of the settings tab as a person reads it, top to bottom: the
// texts of its labels, buttons and fields from left to right, a field as
// its "[placeholder]" and a separator line as "—".
std::vector<std::vector<std::string>> rowsAsSeen(QWidget& page) {
  // Keyed by the vertical middle, so walking the map goes from top to bottom. It is a multimap
  // because controls of one row often share the same middle.
  std::multimap<int, std::pair<int, std::string>> seen;
  for (QWidget* widget : page.findChildren<QWidget*>()) {
    // Leaves out what a person cannot see, such as the setup button while it is hidden.
    if (!widget->isVisible()) continue;
    std::string text;
    if (const auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text().toStdString();
    } else if (const auto* push = qobject_cast<QPushButton*>(widget)) {
      text = push->text().toStdString();
    } else if (const auto* field = qobject_cast<QLineEdit*>(widget)) {
      text = "[" + field->placeholderText().toStdString() + "]";
    } else if (const auto* frame = qobject_cast<QFrame*>(widget); frame && frame->frameShape() == QFrame::HLine) {
      text = "—";
    } else {
      // Containers and other helper widgets have no text of their own and would only add noise.
      continue;
    }
    // Controls may sit in nested containers, so their positions are comparable only after mapping
    // to the page.
    const QRect box(widget->mapTo(&page, QPoint(0, 0)), widget->size());
    seen.emplace(box.center().y(), std::pair{box.left(), text});
  }
  std::vector<std::vector<std::string>> rows;
  std::optional<int> rowMiddle;
  std::vector<std::pair<int, std::string>> row;
  auto flush = [&] {
    // Sorts by the left edge, which comes first in the pair, so texts read from left to right
    // whatever order the widgets were created in.
    std::sort(row.begin(), row.end());
    std::vector<std::string> texts;
    for (const auto& [x, text] : row) texts.push_back(text);
    if (!texts.empty()) rows.push_back(texts);
    row.clear();
  };
  for (const auto& [middle, entry] : seen) {
    // Controls of one row are centred on it, within a few pixels.
    if (rowMiddle && middle - *rowMiddle > 4) flush();
    // The first control fixes the row's middle and later ones are measured against it, not against
    // their neighbour. With middles 40, 42 and 45 the first two share a row, while 45 lies 5 below
    // 40 and starts the next.
    if (row.empty()) rowMiddle = middle;
    row.push_back(entry);
  }
  // A row is otherwise closed only by the one below it, so the last needs this call.
  flush();
  return rows;
}

TEST_F(SettingsWindowTest, SettingsTabShowsItsRowsInOrder) {
  auto window = makeWindow();
  window->present();
  auto* page = window->findChild<QWidget*>("settings");
  ASSERT_NE(page, nullptr);
  const std::vector<std::vector<std::string>> expected = {
      {"Computer name", "[Studio Mac]", "Save"},
      {"Monitoring", "Run Checks Now"},
      {"Web reporting", "Checking setup…"},
      {"Software updates", "Check for Updates…"},
      {"—"},
      {"Support", "Contact Support…"},
      {"Remove VeskMonitoring", "Uninstall…"},
  };
  EXPECT_EQ(rowsAsSeen(*page), expected);

  // Titles line up 16 in from the left, controls 16 in from the right.
  const QRect field(Peer::nameField(*window).mapTo(page, QPoint(0, 0)), Peer::nameField(*window).size());
  EXPECT_EQ(field.width(), 176);
  for (const QString title : {"Save", "Run Checks Now", "Check for Updates…", "Contact Support…", "Uninstall…"}) {
    QPushButton& b = button(*window, title);
    // Maps the button's right edge, not its left, to the page, so buttons of different widths must
    // all end at the same distance from the border.
    EXPECT_EQ(b.mapTo(page, QPoint(b.width(), 0)).x(), page->width() - 16) << title.toStdString();
  }
  EXPECT_EQ(Peer::nameField(*window).accessibleName(), "Computer name");
}

TEST_F(SettingsWindowTest, WindowHasItsSizeTitleAndTabs) {
  auto window = makeWindow();
  window->present();
  EXPECT_EQ(window->windowTitle(), "Settings");
  EXPECT_EQ(window->size(), QSize(520, 442));
  auto* tabs = window->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->height(), 322);
  // The tabs keep a margin of 24 on either side: 520 - 48 = 472.
  EXPECT_EQ(tabs->width(), 520 - 2 * 24);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "Settings");
  // The object names matter beyond this test: others look up the page by them and the pictures are
  // named after them.
  EXPECT_EQ(tabs->widget(0)->objectName(), "settings");
  EXPECT_EQ(tabs->tabText(1), "Status");
  EXPECT_EQ(tabs->widget(1)->objectName(), "status");
  EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(SettingsWindowTest, HeaderNamesTheMakerWithTheVersionWhenThereIsOne) {
  struct Case {
    std::optional<std::string> version;
    QString line;
  };
  const Case cases[] = {
      {"1.2.3", "Tarrowby Ltd · Version 1.2.3"},
      {std::nullopt, "Tarrowby Ltd"},
  };
  for (const auto& c : cases) {
    auto window = makeWindow(c.version);
    // Searches all labels without regard to position or visibility, so the window need not be
    // presented here.
    std::vector<QString> texts;
    for (const auto* label : window->findChildren<QLabel*>()) texts.push_back(label->text());
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.line), texts.end()) << c.line.toStdString();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "VeskMonitoring"), texts.end());
  }
}

TEST_F(SettingsWindowTest, ReportingRowShowsTheStateAndTheSetupButtonWhenAsked) {
  auto window = makeWindow();
  window->present();
  EXPECT_EQ(Peer::reportingState(*window).text(), "Checking setup…");
  EXPECT_FALSE(Peer::setupButton(*window).isVisible());

  struct Case {
    std::string text;
    bool button;
  };
  const Case cases[] = {
      {"Checking connection…", false}, {"Setup required", true}, {"Keychain unavailable", false}, {"Set up", false},
      {"Configured", false},
  };
  for (const auto& c : cases) {
    window->setReportingState(c.text, c.button);
    EXPECT_EQ(Peer::reportingState(*window).text().toStdString(), c.text);
    // The flag alone decides about the button. "Setup required" and "Set up" look alike, yet only
    // the first is passed with true.
    EXPECT_EQ(Peer::setupButton(*window).isVisible(), c.button) << c.text;
  }

  window->setReportingState("Setup required", true);
  QTest::mouseClick(&Peer::setupButton(*window), Qt::LeftButton);
  EXPECT_EQ(calls_, (std::vector<std::string>{"present", "set up"}));
}

TEST_F(SettingsWindowTest, PresentRefreshesTheStatusButKeepsANameBeingTyped) {
  storedName_ = "Front Desk";
  auto window = makeWindow();
  window->present();
  EXPECT_EQ(Peer::nameField(*window).text(), "Front Desk");
  EXPECT_EQ(Peer::statusText(*window).toPlainText(), "No monitoring report yet");

  // The cursor stands at the end of the stored name, so the keys extend it to "Front Desk 2"
  // without saving it.
  QTest::keyClicks(&Peer::nameField(*window), " 2");
  status_ = "Report sent to the web";
  // On a window that is already open this refreshes the status but leaves the field alone, or a
  // click elsewhere in the application would wipe out an edit.
  window->present();
  EXPECT_EQ(Peer::nameField(*window).text(), "Front Desk 2");
  EXPECT_EQ(Peer::statusText(*window).toPlainText(), "Report sent to the web");

  // Closed, the unsaved edit is gone: the window comes back with the stored name.
  window->close();
  EXPECT_FALSE(window->isVisible());
  window->present();
  EXPECT_EQ(Peer::nameField(*window).text(), "Front Desk");
}

TEST_F(SettingsWindowTest, SaveAndReturnStoreTheTrimmedCutName) {
  struct Case {
    QString typed;
    std::string stored;
  };
  // The rows cover trimming at both ends, a name of blanks only, which becomes empty, and 200
  // characters, which are cut to 150.
  const Case cases[] = {
      {"  Studio Mac  ", "Studio Mac"},
      // empty removes the stored name; the field shows the placeholder
      {"   ", ""},
      {QString(200, 'x'), std::string(150, 'x')},
  };
  for (const bool byReturn : {false, true}) {
    for (const auto& c : cases) {
      // Starts from a different name, so an empty result proves that the old one was removed and
      // not that nothing was ever stored.
      storedName_ = "Old Name";
      auto window = makeWindow();
      window->present();
      Peer::nameField(*window).setText(c.typed);
      if (byReturn) {
        QTest::keyClick(&Peer::nameField(*window), Qt::Key_Return);
      } else {
        QTest::mouseClick(&button(*window, "Save"), Qt::LeftButton);
      }
      EXPECT_EQ(storedName_, c.stored) << c.typed.toStdString();
      // The field must show what was stored, not what was typed, so the trimming and the cut are
      // visible at once.
      EXPECT_EQ(Peer::nameField(*window).text().toStdString(), c.stored);
      EXPECT_EQ(Peer::nameField(*window).placeholderText(), "Studio Mac");
    }
  }
}

TEST_F(SettingsWindowTest, RunChecksNowRunsWithTheNameJustTyped) {
  auto window = makeWindow();
  window->present();
  Peer::nameField(*window).setText(" Lab Mac ");
  QTest::mouseClick(&button(*window, "Run Checks Now"), Qt::LeftButton);
  // The order is the point: saving comes first, so the run already uses the trimmed name.
  EXPECT_EQ(calls_, (std::vector<std::string>{"present", "save Lab Mac", "run with Lab Mac"}));
}

TEST_F(SettingsWindowTest, UninstallAndSupportGoWhereTheyShould) {
  // The desktop hands a URL to a handler's method by name; a text browser's
  // link signal takes it, so the mail is caught instead of opened.
  QTextBrowser catcher;
  std::vector<std::string> opened;
  // Records the encoded form, in which the space of "help desk" must appear as %20 for the mail
  // address to be a valid URL.
  QObject::connect(&catcher, &QTextBrowser::anchorClicked,
                   [&](const QUrl& url) { opened.push_back(url.toEncoded().toStdString()); });
  QDesktopServices::setUrlHandler("mailto", &catcher, "anchorClicked");
  auto window = makeWindow();
  window->present();
  QTest::mouseClick(&button(*window, "Contact Support…"), Qt::LeftButton);
  QTest::mouseClick(&button(*window, "Uninstall…"), Qt::LeftButton);
  // Removed here because the handler is process-wide while the catcher is local to this test.
  QDesktopServices::unsetUrlHandler("mailto");
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:help%20desk@example.com"});
  EXPECT_EQ(calls_, (std::vector<std::string>{"present", "uninstall"}));
  // The uninstaller's sheets hang on the window itself.
  EXPECT_EQ(window->window(), window.get());
}

TEST_F(SettingsWindowTest, UpdateCheckRunsOnceAndShowsOneSheet) {
  auto window = makeWindow();
  window->present();
  QPushButton& check = button(*window, "Check for Updates…");
  QTest::mouseClick(&check, Qt::LeftButton);
  // The first check has not been answered yet, so this click must not start another.
  QTest::mouseClick(&check, Qt::LeftButton);
  ASSERT_EQ(updateChecks_.size(), 1u);
  EXPECT_TRUE(Peer::checkingForUpdates(*window));

  updateChecks_[0]("VeskMonitoring is up to date.");
  // Calling the callback only queues the answer. The flag and the sheet change when the queue is
  // processed.
  settle();
  EXPECT_FALSE(Peer::checkingForUpdates(*window));
  const auto sheets = openSheets(*window);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->text(), "VeskMonitoring is up to date.");
  EXPECT_EQ(sheets[0]->windowModality(), Qt::WindowModal);
  ASSERT_EQ(sheets[0]->buttons().size(), 1);
  // A single button that is also the default, so Return dismisses the sheet.
  EXPECT_EQ(sheets[0]->defaultButton(), sheets[0]->buttons()[0]);

  // Dismissed, the sheet lets a new check start.
  sheets[0]->accept();
  settle();
  EXPECT_TRUE(openSheets(*window).empty());
  QTest::mouseClick(&check, Qt::LeftButton);
  EXPECT_EQ(updateChecks_.size(), 2u);
}

TEST_F(SettingsWindowTest, UpdateSentenceIsDroppedWhenTheWindowWasClosed) {
  auto window = makeWindow();
  window->present();
  QTest::mouseClick(&button(*window, "Check for Updates…"), Qt::LeftButton);
  window->close();
  updateChecks_.at(0)("VeskMonitoring is up to date.");
  settle();
  // The sentence is dropped but the check still counts as finished, or no new one could start when
  // the window is opened again.
  EXPECT_FALSE(Peer::checkingForUpdates(*window));
  // Looks at all boxes and not just the visible ones, so a sheet created but never shown would
  // fail too.
  EXPECT_TRUE(window->findChildren<QMessageBox*>().empty());
}

TEST_F(SettingsWindowTest, UpdateAnswerFromAnotherThreadReachesTheWindow) {
  auto window = makeWindow();
  window->present();
  QTest::mouseClick(&button(*window, "Check for Updates…"), Qt::LeftButton);
  std::thread network([done = updateChecks_.at(0)] { done("No update is currently published."); });
  // Joined before the queue is processed, so the answer is certainly waiting by then. The widgets
  // themselves are touched only on the main thread.
  network.join();
  settle();
  const auto sheets = openSheets(*window);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->text(), "No update is currently published.");
}

TEST_F(SettingsWindowTest, UpdateAnswerAfterTheWindowIsGoneDoesNothing) {
  auto window = makeWindow();
  window->present();
  QTest::mouseClick(&button(*window, "Check for Updates…"), Qt::LeftButton);
  // Destroys the window while its check is pending; the callback kept by the fixture must notice
  // that its target is gone.
  window.reset();
  updateChecks_.at(0)("VeskMonitoring is up to date.");
  settle();
  // Getting this far is the result: a stale access would crash above.
  SUCCEED();
}

TEST_F(SettingsWindowTest, StatusTextIsReadOnlySelectableAndInset) {
  auto window = makeWindow();
  QPlainTextEdit& text = Peer::statusText(*window);
  // Read-only must not take away selection, so that a person can still copy the status by mouse or
  // keyboard.
  EXPECT_TRUE(text.isReadOnly());
  EXPECT_TRUE(text.textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(text.textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_EQ(text.document()->documentMargin(), 14);
  EXPECT_EQ(text.lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

MonitoringReport screenshotReport() {
  MonitoringReport report;
  // A fixed moment, 10:00 UTC on 1 May 2024. The picture test pairs it with a formatter that
  // returns a constant, so the text does not shift with the time zone.
  report.collectedAt = std::chrono::sys_days{std::chrono::May / 1 / 2024} + std::chrono::hours{10};
  report.checks = {
      {"os.version", "ok", "macOS 14.5.0", {{"build", "23F79"}, {"version", "14.5.0"}}},
      {"storage.capacity", "warning", "Startup volume is 91% full", {{"free_gb", "42"}, {"used_percent", "91"}}},
      {"battery.health", "ok", "Battery health is normal", {{"cycle_count", "212"}, {"condition", "Normal"}}},
      {"security.filevault", "ok", "FileVault is enabled", {}},
      {"network.addresses", "ok", "Primary address 192.168.1.20", {{"interface", "en0"}}},
  };
  return report;
}

// Both tabs as a person sees them, for a look at the layout.
TEST_F(SettingsWindowTest, BothTabsRenderToPictures) {
  storedName_ = "Front Desk";
  // Has to be set before the window is presented, since that is when the status is read.
  status_ =
      composeStatusText(screenshotReport(), RunState{.monitoringReady = true, .webStatus = "Report sent to the web"},
                        [](std::chrono::system_clock::time_point) { return std::string("1 May 2024 at 10:00"); });
  auto window = makeWindow();
  window->present();
  window->setReportingState("Setup required", true);
  auto* tabs = window->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  const std::filesystem::path folder = VESK_TEST_OUTPUT_DIR;
  std::filesystem::create_directories(folder);
  for (const int tab : {0, 1}) {
    tabs->setCurrentIndex(tab);
    const QImage picture = window->grab().toImage();
    // A grab is measured in device pixels: at a ratio of 2 the picture is 1040 by 884.
    EXPECT_EQ(picture.size(), QSize(520, 442) * picture.devicePixelRatio());
    const auto file = folder / ("settings-window-" + tabs->widget(tab)->objectName().toStdString() + ".png");
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG")) << file;
  }
}

}  // namespace
}  // namespace vesk
