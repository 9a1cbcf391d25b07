/*
 * Tests how the presenter tracks the windows handed to it, using real widgets and two callbacks
 * that record instead of acting. The policy changes are kept in order, so comparing the whole
 * vector also catches a superfluous call. Closing and the shortcuts depend on which window is in
 * front, so the tests wait for activation before they try them.
 */
#include "app/shell/window_presenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

#include <vector>

#include "app/shell/shell_test_application.h"

namespace vesk {
namespace {

class WindowPresenterTest : public ::testing::Test {
 protected:
  // Both callbacks capture this, and policies_ is constructed after presenter_, so they may run
  // only once the fixture is complete.
  WindowPresenter presenter_{[this](ActivationPolicy policy) { policies_.push_back(policy); },
                             [this] { ++settingsOpened_; }};
  std::vector<ActivationPolicy> policies_;
  int settingsOpened_ = 0;
  QWidget settings_;
  QWidget setup_;

  void TearDown() override {
    // Hidden here, while the members still exist: hiding the last presented window calls back into
    // policies_.
    settings_.hide();
    setup_.hide();
  }

  // Presents and waits until the window system has made it the active one.
  void presentActive(QWidget& window) {
    presenter_.present(&window);
    // A failure ends just this helper; the calling test carries on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

using enum ActivationPolicy;

TEST_F(WindowPresenterTest, RegularWhileAnyPresentedWindowIsOpen) {
  presentActive(settings_);
  EXPECT_TRUE(settings_.isVisible());
  EXPECT_EQ(QApplication::activeWindow(), &settings_);
  presentActive(setup_);
  presentActive(settings_);  // again: already in the set
  // Three presents, one entry: only the step from no window to one switches to regular.
  EXPECT_EQ(policies_, std::vector{regular});

  settings_.close();
  EXPECT_FALSE(presenter_.isPresented(&settings_));
  EXPECT_EQ(policies_, std::vector{regular});
  setup_.hide();
  EXPECT_EQ(policies_, (std::vector{regular, accessory}));

  // A window hidden again, never presented since, changes nothing.
  settings_.show();
  settings_.hide();
  EXPECT_EQ(policies_, (std::vector{regular, accessory}));

  presentActive(setup_);
  EXPECT_EQ(policies_, (std::vector{regular, accessory, regular}));
}

TEST_F(WindowPresenterTest, QuitKeyClosesTheFrontWindowAndNeverQuits) {
  presentActive(setup_);
  presentActive(settings_);
  QTest::keyClick(&settings_, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(settings_.isVisible());
  EXPECT_TRUE(setup_.isVisible());
  EXPECT_FALSE(presenter_.isPresented(&settings_));
  EXPECT_TRUE(presenter_.isPresented(&setup_));
  EXPECT_EQ(policies_, std::vector{regular});
}

TEST_F(WindowPresenterTest, QuitKeyLeavesAWindowWithASheetOpen) {
  presentActive(settings_);
  // On the stack although it has a parent: it is destroyed before settings_, so the parent never
  // deletes it.
  QDialog sheet(&settings_);
  sheet.setWindowModality(Qt::WindowModal);
  sheet.show();
  // Even with the window itself in front, the sheet keeps it open.
  settings_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&settings_));
  presenter_.closeFrontWindow();
  EXPECT_TRUE(settings_.isVisible());
  sheet.hide();
  presenter_.closeFrontWindow();
  EXPECT_FALSE(settings_.isVisible());
}

TEST_F(WindowPresenterTest, OnlyAPresentedFrontWindowIsClosed) {
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // The active window here was never given to present, so the call must leave it open.
  presenter_.closeFrontWindow();
  EXPECT_TRUE(other.isVisible());
}

TEST_F(WindowPresenterTest, SettingsKeyOpensTheSettings) {
  presentActive(setup_);
  QTest::keyClick(&setup_, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(settingsOpened_, 1);
  EXPECT_TRUE(setup_.isVisible());
}

}  // namespace
}  // namespace vesk
