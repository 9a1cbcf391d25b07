/*
 * Checks the alert sheets twice over: through the uninstaller, which asks its question with them,
 * and by opening alerts directly. A sheet is found as a child of its parent window and answered
 * with clicks or key presses, and the answer shows in the fake process or in the callback's
 * argument. Opening a sheet returns at once, so a test can inspect it before it answers. The
 * confirmation is also saved as a picture.
 */
#include "app/windows/alert_sheets.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/uninstall_command_macos.h"
#include "app/core/uninstaller.h"
#include "tests/app/core/fake_uninstall_seams.h"
#include "tests/app/shell/shell_test_application.h"
#include "tests/support/memory_keychain.h"

namespace vesk {
namespace {

// A plain window standing in for the settings window.
struct ParentWindow {
  ParentWindow() {
    window.setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Remove VeskMonitoring"));
    window.resize(560, 380);
    // Shown at once, because a child sheet counts as visible only while its parent is.
    window.show();
  }

  // The one sheet open on the window, or nothing.
  QMessageBox* sheet() {
    // Null for no box, for several, and for one that is closed but not yet deleted, so a null
    // result also proves that a sheet has closed.
    const auto boxes = window.findChildren<QMessageBox*>();
    return boxes.size() == 1 && boxes.front()->isVisible() ? boxes.front() : nullptr;
  }

  QWidget window;
};

// The whole title must match, including the ellipsis character; null if no button has it.
QAbstractButton* buttonTitled(QMessageBox& box, const QString& title) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == title) return button;
  }
  return nullptr;
}

// What a person sees: the window with its sheet drawn where it opened,
// edged as a window manager would, since the offscreen platform draws no
// frames.
QImage windowWithSheet(QWidget& window, QMessageBox& sheet) {
  QImage image = window.grab().toImage();
  QPainter painter(&image);
  // Both positions are global, so their difference is the sheet's place inside the window's
  // picture.
  const QRect at(sheet.frameGeometry().topLeft() - window.frameGeometry().topLeft(), sheet.size());
  // Painted before the sheet, which then covers all but a 3-pixel strip at the right and bottom:
  // the shadow.
  painter.fillRect(at.translated(3, 3), QColor(0, 0, 0, 40));
  painter.drawPixmap(at.topLeft(), sheet.grab());
  painter.setPen(QColor(0, 0, 0, 140));
  // drawRect reaches one pixel past the width and height. For a 300-wide sheet at x 130, covering
  // 130 to 429, the rectangle starts at 129 with width 301, so its lines fall on 129 and 430, just
  // outside the sheet.
  painter.drawRect(at.adjusted(-1, -1, 0, 0));
  return image;
}

void savePng(const QImage& image, const std::string& name) {
  QDir().mkpath(VESK_TEST_OUTPUT_DIR);
  const QString file = QString(VESK_TEST_OUTPUT_DIR) + "/" + QString::fromStdString(name);
  EXPECT_TRUE(image.save(file)) << file.toStdString();
}

// The uninstaller as the settings window would use it, over a fake process.
struct UninstallOverWindow {
  // Members are built in this order, and the uninstaller comes last because its initializer names
  // the others. The sheets' callback captures this, so the struct must stay where it was created.
  ParentWindow parent;
  QtAlertSheets sheets{[this] { return &parent.window; }};
  test::FakeRemovalProcess process;
  test::MemoryKeychain keychain;
  test::FakeOwnLoginItem loginItem;
  SystemLocations system{"/tmp/root"};
  // The running location is derived from the same system folders that are passed in, so the two
  // agree.
  Uninstaller uninstaller{{.sheets = sheets,
                           .process = process,
                           .keychain = keychain,
                           .loginItem = loginItem,
                           .runningLocation = installedApplicationLocation(system),
                           .system = system,
                           .plan = macosRemovalPlan(SystemLocations{}, 501),
                           .otherWorkRunning = [] { return false; },
                           .setUninstallRunning = [](bool) {},
                           .terminate = [] {},
                           .log = [](std::string) {}}};
};

TEST(AlertSheetsTest, ConfirmationOpensAsAWindowModalSheetWithoutBlocking) {
  UninstallOverWindow run;
  run.uninstaller.confirmUninstall();
  // confirmUninstall has returned with the sheet still open.
  QMessageBox* sheet = run.parent.sheet();
  // ASSERT rather than EXPECT, since the lines below dereference the pointer.
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->parentWidget(), &run.parent.window);
  EXPECT_EQ(sheet->text(), "Uninstall VeskMonitoring?");
  EXPECT_EQ(sheet->informativeText(),
            "This removes the installed app and its login item. Your local report and preferences are retained.");
  EXPECT_EQ(sheet->icon(), QMessageBox::Warning);
  ASSERT_EQ(sheet->buttons().size(), 2);
  QAbstractButton* cancel = buttonTitled(*sheet, "Cancel");
  QAbstractButton* uninstall = buttonTitled(*sheet, "Uninstall…");
  ASSERT_NE(cancel, nullptr);
  ASSERT_NE(uninstall, nullptr);
  // Return and Escape both land on the harmless choice; the next test presses them.
  EXPECT_EQ(sheet->defaultButton(), cancel);
  EXPECT_EQ(sheet->escapeButton(), cancel);
  EXPECT_EQ(sheet->buttonRole(cancel), QMessageBox::RejectRole);
  EXPECT_EQ(sheet->buttonRole(uninstall), QMessageBox::DestructiveRole);
  EXPECT_FALSE(uninstall->icon().isNull()) << "the offscreen style has a warning icon";
  // Opened over the window it belongs to.
  EXPECT_TRUE(run.parent.window.frameGeometry().contains(sheet->frameGeometry()));

  savePng(windowWithSheet(run.parent.window, *sheet), "uninstall_confirmation_sheet.png");
  // Asking alone starts no removal.
  EXPECT_TRUE(run.process.started.empty());
}

TEST(AlertSheetsTest, AnswersTheChosenButton) {
  struct Case {
    const char* why;
    // Looks its button up without a null check: the previous test pins the titles.
    std::function<void(QMessageBox&)> press;
    bool starts;
  } const cases[] = {
      {"Uninstall… clicked", [](QMessageBox& box) { buttonTitled(box, "Uninstall…")->click(); }, true},
      {"Cancel clicked", [](QMessageBox& box) { buttonTitled(box, "Cancel")->click(); }, false},
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
      // Return presses the default, Cancel.
      {"Return", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Fresh for each case, so the count of started processes begins at zero.
    UninstallOverWindow run;
    run.uninstaller.confirmUninstall();
    QMessageBox* sheet = run.parent.sheet();
    ASSERT_NE(sheet, nullptr);
    // The answer is handled within this call, so the checks follow without waiting.
    c.press(*sheet);
    EXPECT_EQ(run.process.started.size(), c.starts ? 1u : 0u);
    EXPECT_EQ(run.parent.sheet(), nullptr) << "the sheet closes";
  }
}

TEST(AlertSheetsTest, AnAlertWithoutButtonsGetsTheDefaultOne) {
  ParentWindow parent;
  // Starts empty, so -1 below also proves that the callback ran.
  std::optional<int> chosen;
  openAlertSheet(parent.window, {.message = "VeskMonitoring could not be uninstalled"}, [&](int i) { chosen = i; });
  QMessageBox* sheet = parent.sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(sheet->informativeText(), "");
  // The request names no buttons, so this one was added for it; without it the sheet could not be
  // answered by a click.
  ASSERT_EQ(sheet->buttons().size(), 1);
  EXPECT_EQ(sheet->defaultButton(), sheet->buttons().front());
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_EQ(chosen, -1) << "no button of the alert's own";
}

TEST(AlertSheetsTest, NothingIsShownWithoutAWindow) {
  QtAlertSheets sheets([]() -> QWidget* { return nullptr; });
  EXPECT_FALSE(sheets.hasWindow());
  bool answered = false;
  // With no window to attach to, the callback is not called either: a caller gets no answer, not a
  // refusal.
  sheets.show({.message = "VeskMonitoring is busy"}, [&](int) { answered = true; });
  EXPECT_FALSE(answered);

  ParentWindow parent;
  QtAlertSheets withWindow([&] { return &parent.window; });
  EXPECT_TRUE(withWindow.hasWindow());
}

}  // namespace
}  // namespace vesk
