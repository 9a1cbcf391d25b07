/*
 * Drives a StatusTray through its test peer and looks at the menu, icon, tool tip, alerts and
 * timer it produces. The tray fetches its inputs through a callback, so a test changes inputs_ and
 * then opens the menu, calls refresh or lets an event do the work. Expected menus and icons come
 * from buildStatusMenu and statusIconImage, so those comparisons show that the tray agrees with
 * them, not that they are right. Report age is set by moving now against a fixed report time,
 * which lets hours pass without waiting.
 */
#include "app/shell/status_tray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPalette>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/core/core_test_support.h"
#include "app/core/overall_status.h"
#include "app/shell/shell_test_application.h"
#include "app/shell/status_icon.h"
#include "app/shell/status_tray_test_peer.h"

namespace vesk {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::kReportTime;
using Peer = StatusTrayTestPeer;

// Checks are numbered by position, and the alerts expected below name them in that way: check_1
// appears as "Check 1".
MonitoringReport reportWith(std::vector<std::string> statuses) {
  MonitoringReport report;
  report.collectedAt = kReportTime;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    report.checks.push_back({"check_" + std::to_string(i), statuses[i], "Summary", {}});
  }
  return report;
}

// The age is how far now lies after the report time; a negative age puts the report in the future.
StatusMenuInputs readyWith(std::vector<std::string> statuses, seconds age = seconds{60}) {
  return {.report = reportWith(std::move(statuses)),
          .state = {.monitoringReady = true},
          .version = "1.2.3",
          .now = kReportTime + age,
          .formatDate = test::kFixedFormatter};
}

// A tray over inputs the test changes, recording what it chose and told.
class StatusTrayTest : public ::testing::Test {
 protected:
  StatusTray tray_{[this] {
                     ++reads_;
                     return inputs_;
                   },
                   [this](MenuAction action) { chosen_.push_back(action); }};
  StatusMenuInputs inputs_ = readyWith({"ok"});
  int reads_ = 0;
  std::vector<MenuAction> chosen_;
  std::vector<StatusAlert> alerts_;

  void SetUp() override {
    // Alerts are collected in order, so a test can compare the whole history and not just the
    // latest one.
    Peer::catchAlerts(tray_, [this](const StatusAlert& alert) { alerts_.push_back(alert); });
  }

  QList<QAction*> openMenu() {
    QMenu& menu = Peer::menu(tray_);
    // Qt sends this signal before a menu appears; sending it by hand rebuilds the entries without
    // showing the menu.
    emit menu.aboutToShow();
    return menu.actions();
  }

  QImage iconImage() {
    // Converted to one fixed format because the result is compared with statusIconImage as a whole
    // image.
    return Peer::icon(tray_).icon().pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
};

TEST_F(StatusTrayTest, MenuIsTheModelRebuiltAtEachOpening) {
  struct Case {
    const char* why;
    StatusMenuInputs inputs;
  };
  StatusMenuInputs withSentences = readyWith({"warning"});
  withSentences.state.errorMessage = "Couldn’t generate a monitoring report";
  // "&" stays text, never a mnemonic.
  withSentences.state.webStatus = "Reports queued & retried";
  StatusMenuInputs checking = readyWith({"ok"});
  checking.state.agentRunning = true;
  StatusMenuInputs notReady = readyWith({"error"});
  notReady.state.monitoringReady = false;
  const Case cases[] = {
      {"ready with both sentences", withSentences},
      {"a check running", checking},
      {"setup required", notReady},
      {"ready again: the old items are gone", readyWith({"ok"})},
  };
  // One tray serves all the cases, so entries left over from an earlier opening would upset the
  // count or the order.
  for (const auto& c : cases) {
    inputs_ = c.inputs;
    const auto model = buildStatusMenu(c.inputs);
    const auto actions = openMenu();
    // Must stop the test on a mismatch, since the loop below indexes the actions by the model's
    // size.
    ASSERT_EQ(static_cast<std::size_t>(actions.size()), model.size()) << c.why;
    for (std::size_t i = 0; i < model.size(); ++i) {
      const QAction& action = *actions[static_cast<qsizetype>(i)];
      const MenuItem& item = model[i];
      EXPECT_EQ(action.isSeparator(), item.kind == MenuItem::Kind::separator) << c.why << " " << i;
      // Qt takes a single "&" as a mnemonic mark, so the action holds "queued && retried"; undoing
      // the doubling gives the model's title.
      EXPECT_EQ(action.text().replace("&&", "&").toStdString(), item.title) << c.why << " " << i;
      if (!action.isSeparator()) {
        EXPECT_EQ(action.isEnabled(), item.enabled) << c.why << " " << item.title;
      }
      EXPECT_TRUE(action.shortcut().isEmpty()) << c.why << " " << item.title;
    }
  }
}

TEST_F(StatusTrayTest, ChoosingACommandHandsOnItsAction) {
  for (const bool ready : {true, false}) {
    inputs_.state.monitoringReady = ready;
    chosen_.clear();
    std::vector<MenuAction> want;
    // The enabled items in menu order are the expected result, so a wrong action and a wrong order
    // both fail.
    for (const MenuItem& item : buildStatusMenu(inputs_)) {
      if (item.enabled) want.push_back(item.action);
    }
    for (QAction* action : openMenu()) action->trigger();
    // Triggering a disabled item does nothing.
    EXPECT_EQ(chosen_, want) << ready;
  }
}

TEST_F(StatusTrayTest, BadgeAndToolTipFollowTheShownLine) {
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  struct Case {
    const char* why;
    StatusMenuInputs inputs;
    bool badged;
    const char* toolTip;
  };
  StatusMenuInputs notReady = readyWith({"error"});
  notReady.state.monitoringReady = false;
  StatusMenuInputs noReport = readyWith({});
  noReport.report.reset();
  // A report goes stale after 5400 seconds, so 5401 is just past the limit and its error no longer
  // earns a badge. With "warning" and "unknown" together, the warning decides the tool tip.
  const Case cases[] = {
      {"a failing check", readyWith({"ok", "error"}), true, "VeskMonitoring: Critical issue detected"},
      {"all passed", readyWith({"ok"}), false, "VeskMonitoring"},
      {"a warning", readyWith({"warning", "unknown"}), true, "VeskMonitoring: Warning detected"},
      {"unavailable checks", readyWith({"unknown"}), false, "VeskMonitoring"},
      {"stale outranks the failure", readyWith({"error"}, seconds{5401}), false, "VeskMonitoring"},
      {"not ready: the menu shows no line", notReady, false, "VeskMonitoring"},
      {"no report", noReport, false, "VeskMonitoring"},
  };
  for (const auto& c : cases) {
    inputs_ = c.inputs;
    tray_.refresh();
    EXPECT_EQ(Peer::icon(tray_).toolTip().toStdString(), c.toolTip) << c.why;
    EXPECT_EQ(iconImage(), statusIconImage(32, text, c.badged)) << c.why;
  }
}

TEST_F(StatusTrayTest, NotifiesOnceForEachWorseningAndNamesTheCause) {
  struct Step {
    const char* why;
    StatusMenuInputs inputs;
    std::vector<StatusAlert> want;  // alerts so far
  };
  // The title gives the overall status and the body the check behind it. In {"ok", "error"} the
  // second check fails, hence "Check 1"; a lone failing check is "Check 0".
  const StatusAlert unavailable{"Some checks are unavailable", "Check 0"};
  const StatusAlert critical{"Critical issue detected", "Check 1"};
  const StatusAlert criticalAgain{"Critical issue detected", "Check 0"};
  StatusMenuInputs notReady = readyWith({"error"});
  notReady.state.monitoringReady = false;
  // The steps build on each other and must keep their order: an alert depends on the status before
  // it. Easing from error to warning adds nothing, nor does the error report while monitoring is
  // not ready, but the error after that is a new worsening.
  const Step steps[] = {
      {"all passed", readyWith({"ok"}), {}},
      {"a check unavailable", readyWith({"unknown"}), {unavailable}},
      {"a check failing", readyWith({"ok", "error"}), {unavailable, critical}},
      {"still failing", readyWith({"ok", "error"}), {unavailable, critical}},
      {"eased to a warning", readyWith({"warning"}), {unavailable, critical}},
      {"not ready", notReady, {unavailable, critical}},
      {"failing once more", readyWith({"error"}), {unavailable, critical, criticalAgain}},
  };
  for (const auto& step : steps) {
    inputs_ = step.inputs;
    tray_.refresh();
    EXPECT_EQ(alerts_, step.want) << step.why;
  }
}

TEST_F(StatusTrayTest, WaitsForTheMomentTheLineChangesWithTimeAlone) {
  using namespace std::chrono_literals;
  struct Case {
    const char* why;
    seconds age;
    bool ready;
    std::optional<milliseconds> wait;
  };
  // At age 60 there are 5400 - 60 = 5340 seconds left, and exactly 5400 is still fresh, hence the
  // extra millisecond. A report 3600 seconds ahead changes the line once it is 300 ahead, so the
  // wait is 3300. Ten years in milliseconds overflow a 32-bit int; 24 days, or 2,073,600,000 ms,
  // still fit.
  const Case cases[] = {
      // The first whole millisecond past the last fresh moment.
      {"fresh: until it turns stale", seconds{60}, true, 5340s + 1ms},
      {"an hour ahead: until five minutes before", seconds{-3600}, true, 3300s},
      {"ten years ahead: as long as a timer holds", seconds{-315'360'000}, true, 24 * 24h},
      {"stale for good: nothing to wait for", seconds{5401}, true, std::nullopt},
      {"not ready: no line to change", seconds{60}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    inputs_ = readyWith({"ok"}, c.age);
    inputs_.state.monitoringReady = c.ready;
    tray_.refresh();
    const QTimer& timer = Peer::lineChangeTimer(tray_);
    // Earlier cases left the timer running on this same tray, so the cases without a wait also
    // prove that refresh stops it.
    EXPECT_EQ(timer.isActive(), c.wait.has_value()) << c.why;
    if (c.wait) {
      EXPECT_EQ(timer.intervalAsDuration(), *c.wait) << c.why;
    }
  }
}

TEST_F(StatusTrayTest, StalenessIsNoticedWithoutARefresh) {
  // Fresh up to the last nanosecond: the timer is due at once.
  inputs_ = readyWith({"ok"}, kStaleAfter);
  tray_.show();
  // The test's clock stands still by itself, so now is moved past the limit before events run;
  // otherwise the tray would wake up and find the report still fresh.
  inputs_.now += seconds{1};
  const int readsBefore = reads_;
  // Ends the loop if no alert comes, so a failure does not hang the suite.
  QDeadlineTimer guard(std::chrono::seconds(20));
  while (alerts_.empty() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Nothing here calls refresh, so a further read must come from the tray's own timer.
  EXPECT_GT(reads_, readsBefore);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], (StatusAlert{"Status unknown — report is stale",
                                     "The last report was collected <2024-05-01T10:20:00Z>."}));
  Peer::icon(tray_).hide();
}

TEST_F(StatusTrayTest, IconTakesTheNewTextColourWhenThePaletteChanges) {
  // The palette belongs to the whole application and is put back at the end, or later tests would
  // draw in the last colour.
  const QPalette original = QApplication::palette();
  inputs_ = readyWith({"error"});
  tray_.refresh();
  // Two colours, so at least one differs from the palette the test started with.
  for (const QColor& colour : {QColor(Qt::white), QColor(Qt::black)}) {
    QPalette palette = original;
    palette.setColor(QPalette::WindowText, colour);
    QApplication::setPalette(palette);
    // Compared with no refresh after setPalette: the tray has to redraw in response to the change
    // itself, and keep the badge for the error.
    EXPECT_EQ(iconImage(), statusIconImage(32, colour, true)) << colour.name().toStdString();
  }
  QApplication::setPalette(original);
}

TEST_F(StatusTrayTest, AClickOpensTheSameMenu) {
  // Stands in for a plain click on the icon. The checks below run while the menu is open, so the
  // tray must show it without waiting for it to close.
  emit Peer::icon(tray_).activated(QSystemTrayIcon::Trigger);
  QMenu& menu = Peer::menu(tray_);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(static_cast<std::size_t>(menu.actions().size()), buildStatusMenu(inputs_).size());
  // The panel's own context menu is the same object, so both ways of opening show the same
  // entries.
  EXPECT_EQ(Peer::icon(tray_).contextMenu(), &menu);
  menu.hide();
}

}  // namespace
}  // namespace vesk
