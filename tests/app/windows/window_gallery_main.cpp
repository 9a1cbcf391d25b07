// Renders the application's windows and their sheets into PNG pictures for
// a person to look at:
//   window_gallery <output-folder> light|dark
// Runs on any Qt platform (xcb on a private X server, or offscreen). The
// texts come from the code that shows them: the uninstaller and the update
// check run for real over fakes, and the status tab shows a fixture report.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/date_format.h"
#include "app/core/status_text.h"
#include "app/core/uninstall_command_macos.h"
#include "app/core/uninstaller.h"
#include "app/core/update_message.h"
#include "app/delivery/status_messages.h"
#include "app/windows/alert_sheets.h"
#include "app/windows/enrollment_window.h"
#include "app/windows/settings_window.h"
#include "common/report/report_json.h"
#include "tests/app/core/fake_uninstall_seams.h"
#include "tests/common/update/feed_test_support.h"
#include "tests/support/memory_keychain.h"
#include "tests/support/test_support.h"

namespace vesk {
namespace {

// Said by the application's core when it shows these states.
constexpr const char* kSendingFirstReport = "Sending the first report to confirm the connection…";
// Built on the delivery code's own constant, so the picture follows when that wording changes.
const std::string kQueuedUntilSetup = std::string(delivery_status::kQueuedForRetry) + ". A report must reach the server to finish setup.";

// Fusion's colours for a dark desktop.
QPalette darkPalette() {
  const QColor window(0x2b, 0x2b, 0x2b), base(0x1f, 0x1f, 0x1f), text(0xe8, 0xe8, 0xe8), disabled(0x7a, 0x7a, 0x7a);
  QPalette dark;
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::ToolTipBase, base);
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::BrightText, Qt::white);
  dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
  dark.setColor(QPalette::Highlight, QColor(0x2f, 0x7d, 0xe1));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Link, QColor(0x6c, 0xb0, 0xff));
  dark.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
  dark.setColor(QPalette::Midlight, QColor(0x3c, 0x3c, 0x3c));
  dark.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
  dark.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
  dark.setColor(QPalette::Shadow, Qt::black);
  // The calls above filled all colour groups, the disabled one included. These three are
  // overwritten last so that disabled controls look dimmed.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    dark.setColor(QPalette::Disabled, role, disabled);
  }
  return dark;
}

// Lets shown windows map and layouts settle: a wrapped label's new height
// reaches the outer layouts one pass at a time.
void settle(QWidget& window) {
  // The result is ignored on purpose: if the platform reports no exposure within two seconds, the
  // picture is still taken. A hidden window is not waited for.
  if (window.isVisible()) (void)QTest::qWaitForWindowExposed(&window, 2000);
  for (int pass = 0; pass < 4; ++pass) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
}

// Writes the pictures of one run and remembers whether any of them failed. A failure is reported
// and noted but does not stop the run, so the remaining pictures still appear and main turns the
// flag into the exit code.
class Gallery {
 public:
  explicit Gallery(QString folder, QString appearance) : folder_(std::move(folder)), appearance_(std::move(appearance)) {}

  void save(const QImage& image, const QString& name) {
    // The appearance is part of the name, as in "setup-form-dark.png", so light and dark runs can
    // share a folder.
    const QString file = folder_ + "/" + name + "-" + appearance_ + ".png";
    if (!image.save(file, "PNG")) {
      std::fprintf(stderr, "window_gallery: cannot write %s\n", qPrintable(file));
      failed_ = true;
    }
  }

  // The window with its sheet drawn where it opened and edged as a window
  // manager would; a sheet is a window of its own, outside the grab.
  void saveWithSheet(QWidget& window, const QString& name) {
    QMessageBox* sheet = openSheet(window);
    if (sheet == nullptr) {
      std::fprintf(stderr, "window_gallery: no sheet for %s\n", qPrintable(name));
      failed_ = true;
      return;
    }
    // The sheet's size and place must be final before they are read below.
    settle(*sheet);
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    // Both geometries are in screen coordinates, so their difference is the place inside the
    // window's picture. A sheet at (300, 200) over a window at (200, 120) is drawn at (100, 80).
    const QRect at(sheet->geometry().topLeft() - window.geometry().topLeft(), sheet->size());
    // Drawn before the sheet, which then covers all but a strip of 3 at the right and the bottom,
    // and that strip reads as a shadow.
    painter.fillRect(at.translated(3, 3), QColor(0, 0, 0, 50));
    painter.drawPixmap(at.topLeft(), sheet->grab());
    painter.setPen(QColor(0, 0, 0, 140));
    // An outline extends one pixel past the width of its rectangle, so only left and top are
    // moved. A sheet covering 50 to 149 gets its lines at 49 and 150, just outside its content.
    painter.drawRect(at.adjusted(-1, -1, 0, 0));
    painter.end();
    save(image, name);
    // Closed so that the next search for an open sheet cannot find this one and the window takes
    // clicks again.
    sheet->close();
    settle(window);
  }

  bool failed() const { return failed_; }

 private:
  static QMessageBox* openSheet(QWidget& window) {
    for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
      // Closed boxes may still be children of the window, so the first visible one is taken.
      // Callers keep at most one open at a time.
      if (box->isVisible()) return box;
    }
    return nullptr;
  }

  QString folder_;
  QString appearance_;
  bool failed_ = false;
};

void renderSetupWindow(Gallery& gallery) {
  struct Picture {
    const char* name;
    std::function<void(EnrollmentWindow&)> show;
  };
  const Picture pictures[] = {
      {"setup-form", [](EnrollmentWindow& w) { w.showEmailForm(); }},
      {"setup-form-error",
       [](EnrollmentWindow& w) {
         // The window's own check of a typed address.
         w.showEmailForm();
         auto* field = w.findChild<QLineEdit*>();
         field->setText(QStringLiteral("jane.doe"));
         // The address has no @, so the window's own check refuses it and shows the error. The
         // empty send closure is not reached.
         QTest::keyClick(field, Qt::Key_Return);
       }},
      {"setup-waiting-for-link",
       [](EnrollmentWindow& w) {
         w.showEmailForm();
         w.findChild<QLineEdit*>()->setText(QStringLiteral("jane.doe@company.com"));
         w.showWaitingForLink();
       }},
      {"setup-connecting-busy", [](EnrollmentWindow& w) { w.showConnecting(kSendingFirstReport, true); }},
      {"setup-connecting-retry", [](EnrollmentWindow& w) { w.showConnecting(kQueuedUntilSetup, false); }},
  };
  for (const Picture& picture : pictures) {
    // A new window for each picture, so an error or a typed address does not carry over to the
    // next.
    EnrollmentWindow window({.send = {}, .cancel = {}, .retry = {}, .presentWindow = [](QWidget* w) { w->show(); }},
                            "support@example.com");
    picture.show(window);
    settle(window);
    gallery.save(window.grab().toImage(), picture.name);
  }
}

// An HTTP answer with the same signed feed for every request.
class FeedGetter final : public HttpGetter {
 public:
  explicit FeedGetter(std::string body) : body_(std::move(body)) {}
  std::optional<PlatformError> get(const std::string&, HttpResponseSink& sink, std::stop_token) override {
    // The body follows only if the sink accepts the head, and returning nullopt reports that no
    // platform error occurred.
    if (sink.head(200, body_.size())) sink.body(body_);
    return std::nullopt;
  }

 private:
  std::string body_;
};

class NoStarter final : public UpdaterStarter {
 public:
  // No updater is ever started from here, whatever the feed says.
  bool requestRun(std::stop_token) override { return false; }
};

// The manual update check against a feed that publishes the installed
// version.
std::string upToDateSentence() {
  const test::TemporaryFolder folder;
  const test::SigningKey key;
  // The public half goes into the folder the feed is given and the private half signs the envelope
  // below, so the signature is checked for real with a key made for this call.
  test::writeFile(folder / "UpdatePublicKey", test::keyFileText(key.publicKey()), 0644);
  FeedGetter http(test::signedEnvelope(key, test::manifestJson().dump()));
  // The fake clock and the fixed system version keep the answer the same on any day and any
  // machine.
  const test::FakeClock clock(test::feedTestNow());
  test::FixedOsVersion system(OsVersionNumbers{14, 4, 0});
  NoStarter starter;
  const UpdateFeed feed({folder.path(), "https://127.0.0.1/updates/", ::geteuid()}, http, clock, system);
  // The installed version is taken from the manifest itself, so it equals the published one even
  // when the shared manifest changes.
  return updateMessage(test::manifestJson()["version"].get<std::string>(), feed, starter, {});
}

// The agent's report from a fixture Linux machine.
std::string fixtureStatusText() {
  const auto report = decodeReport(test::readFixture("agent/linux_sources_report.expected.json"));
  // Ends the run instead of producing a status picture without a report.
  if (!report) throw std::runtime_error("the fixture report does not decode");
  return composeStatusText(report, RunState{.monitoringReady = true, .webStatus = delivery_status::kReportSent}, formatLocalDateTime);
}

std::unique_ptr<SettingsWindowView> makeSettingsWindow(std::function<void()> uninstall) {
  // Composed once and captured by value, because the closure lives on in the window after this
  // function has returned.
  const std::string status = fixtureStatusText();
  auto window = std::make_unique<SettingsWindowView>(
      SettingsWindowView::Actions{.readName = [] { return std::string("Front Desk"); },
                                  .saveName = [](const std::string&) {},
                                  .runChecks = [] {},
                                  .uninstall = std::move(uninstall),
                                  .setupReporting = [] {},
                                  .readStatus = [status] { return status; },
                                  .presentWindow = [](QWidget* w) { w->show(); },
                                  .updateMessage = [](auto done) { done(upToDateSentence()); }},
      SettingsWindowView::Details{
          .version = "1.4.0", .supportAddress = "support@example.com", .systemComputerName = "jane-laptop"});
  // Presented before the reporting state is set, then settled, so callers get a window that is
  // ready to be grabbed.
  window->present();
  window->setReportingState(delivery_status::kConnected, false);
  settle(*window);
  return window;
}

QAbstractButton* buttonTitled(QWidget& parent, const QString& title) {
  for (auto* button : parent.findChildren<QAbstractButton*>()) {
    // The confirmation sheet is a child of the window and has an "Uninstall…" button of its own.
    // Skipping hidden buttons keeps a click from landing on one in a closed sheet or on another
    // tab. Returns null when nothing matches.
    if (button->text() == title && button->isVisible()) return button;
  }
  return nullptr;
}

// The uninstaller as the settings window uses it, over fakes.
struct UninstallerOver {
  // The path and the busy flag choose which sheet appears. Terminating and the running notice do
  // nothing, so the gallery continues after an uninstall attempt.
  UninstallerOver(QWidget& window, std::filesystem::path runningLocation, bool busy)
      : sheets([&window] { return &window; }),
        uninstaller({.sheets = sheets,
                     .process = process,
                     .keychain = keychain,
                     .loginItem = loginItem,
                     .runningLocation = std::move(runningLocation),
                     .system = system,
                     .plan = macosRemovalPlan(SystemLocations{}, 501),
                     .otherWorkRunning = [busy] { return busy; },
                     .setUninstallRunning = [](bool) {},
                     .terminate = [] {},
                     .log = [](std::string) {}}) {}

  // Static, so the installed location can be worked out from the same root before an object
  // exists. Both sides must agree on it, or each case would look like a development build.
  static inline const SystemLocations system{"/tmp/root"};
  QtAlertSheets sheets;
  test::FakeRemovalProcess process;
  test::MemoryKeychain keychain;
  test::FakeOwnLoginItem loginItem;
  // Last on purpose: members are built in order, so the sheets and fakes exist before the
  // uninstaller is given them, and it is destroyed first.
  Uninstaller uninstaller;
};

void renderSettingsWindow(Gallery& gallery) {
  // The window is built once but each round needs another uninstaller. Its closure calls whatever
  // this variable holds at the time of the click, so the variable is declared first and outlives
  // the window.
  std::function<void()> uninstall;
  auto window = makeSettingsWindow([&uninstall] { uninstall(); });
  auto* tabs = window->findChild<QTabWidget*>();
  for (const auto& [tab, name] : {std::pair{0, "settings-tab"}, std::pair{1, "settings-status-tab"}}) {
    tabs->setCurrentIndex(tab);
    settle(*window);
    gallery.save(window->grab().toImage(), name);
  }
  // The buttons clicked below are on the first tab and are found only while visible.
  tabs->setCurrentIndex(0);
  settle(*window);

  const auto installed = installedApplicationLocation(UninstallerOver::system);
  struct Sheet {
    const char* name;
    std::filesystem::path runningLocation;
    bool busy;
    bool removalFails;
  };
  // Running from another place is refused first, then other work in progress. The last two rows
  // both reach the confirmation, and one goes on to a failed removal.
  const Sheet sheets[] = {
      {"sheet-development-build", "/home/jane/src/build/VeskMonitoring", false, false},
      {"sheet-busy", installed, true, false},
      {"sheet-uninstall-confirmation", installed, false, false},
      {"sheet-not-uninstalled", installed, false, true},
  };
  for (const Sheet& sheet : sheets) {
    UninstallerOver run(*window, sheet.runningLocation, sheet.busy);
    // Refers to this round's object, so "Uninstall…" in the window must not be clicked once the
    // round is over.
    uninstall = [&run] { run.uninstaller.confirmUninstall(); };
    buttonTitled(*window, QStringLiteral("Uninstall…"))->click();
    if (sheet.removalFails) {
      // The failure sheet comes second: the confirmation must be up before its button can be
      // clicked.
      settle(*window);
      for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (QAbstractButton* go = buttonTitled(*box, QStringLiteral("Uninstall…"))) go->click();
      }
      // Ends the fake removal with status 1 and no output, which brings up the sheet that is
      // pictured.
      run.process.finish({1, ""});
    }
    gallery.saveWithSheet(*window, sheet.name);
  }

  buttonTitled(*window, QStringLiteral("Check for Updates…"))->click();
  // The answer comes back through the main thread's queue.
  QCoreApplication::processEvents();
  gallery.saveWithSheet(*window, "sheet-up-to-date");
}

}  // namespace
}  // namespace vesk

int main(int argc, char** argv) {
  // Checked before Qt removes its own options from the arguments, so a platform has to be chosen
  // through the environment and not with -platform. Wrong usage gives 2, a failed run 1.
  if (argc != 3 || (std::string(argv[2]) != "light" && std::string(argv[2]) != "dark")) {
    std::fprintf(stderr, "usage: window_gallery <output-folder> light|dark\n");
    return 2;
  }
  QApplication application(argc, argv);
  // One style on every platform, so the pictures differ only by appearance.
  QApplication::setStyle(QStringLiteral("Fusion"));
  const QString appearance = QString::fromUtf8(argv[2]);
  // Set on the application before any window exists, so windows and sheets inherit it.
  QApplication::setPalette(appearance == "dark" ? vesk::darkPalette() : QApplication::style()->standardPalette());

  const QString folder = QString::fromLocal8Bit(argv[1]);
  // Creates missing parents as well and succeeds when the folder is already there.
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "window_gallery: cannot create %s\n", argv[1]);
    return 1;
  }
  vesk::Gallery gallery(folder, appearance);
  vesk::renderSetupWindow(gallery);
  vesk::renderSettingsWindow(gallery);
  return gallery.failed() ? 1 : 0;
}
