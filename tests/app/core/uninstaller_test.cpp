/*
 * Drives the uninstaller through its whole course on fakes. confirmUninstall shows a refusal or a
 * confirmation sheet, the chosen button starts the plan's command, and the finished process
 * decides between cleaning up and quitting, a failure sheet, or silence. Sheets and process answer
 * only when a test calls choose or finish, so a test can change things while an answer is pending.
 * The last test checks longOperationRunning, which reports the application's own work as busy.
 */
#include "app/core/uninstaller.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/core/monitoring_app.h"
#include "app/core/uninstall_command_macos.h"
#include "app/reporting/identity_store.h"
#include "tests/app/core/fake_app_seams.h"
#include "tests/app/core/fake_app_timers.h"
#include "tests/app/core/fake_uninstall_seams.h"
#include "tests/support/memory_keychain.h"

namespace vesk {
namespace {

using Messages = std::vector<std::string>;

constexpr const char* kDevelopmentBuild = "VeskMonitoring is running from a development build";
constexpr const char* kBusy = "VeskMonitoring is busy";
constexpr const char* kConfirm = "Uninstall VeskMonitoring?";
constexpr const char* kFailed = "VeskMonitoring could not be uninstalled";

// Used only to work out the installed location. The plan below is built from default locations,
// which is harmless because the fake process just records the command.
const SystemLocations kSystem{"/tmp/root"};
// A development build, or a copy of the installed application.
const std::filesystem::path kCopyElsewhere = "/home/dev/build/VeskMonitoring";

// The uninstaller on fakes, run from the installed location, with the macOS
// plan for user 501 so its text is what the fake process is given.
struct UninstallerOnFakes {
  explicit UninstallerOnFakes(std::filesystem::path running = installedApplicationLocation(kSystem))
      : runningLocation(std::move(running)) {
    // A stored identity lets the tests see whether a removal deleted it.
    keychain.items[test::MemoryKeychain::keyOf(deviceQuery())] = "{\"identity\":1}"; }

  // Confirms and presses "Uninstall…".
  void confirmAndUninstall() {
    uninstaller.confirmUninstall();
    sheets.choose(1);
  }

  bool identityKept() const { return keychain.items.contains(test::MemoryKeychain::keyOf(deviceQuery())); }

  test::FakeAlertSheets sheets;
  test::FakeRemovalProcess process;
  test::MemoryKeychain keychain;
  test::FakeOwnLoginItem loginItem;
  std::filesystem::path runningLocation;
  bool busy = false;
  // Keeps each value passed to setUninstallRunning in order, so a missing or repeated call shows
  // up.
  std::vector<bool> runningTold;
  int terminated = 0;
  std::vector<std::string> logged;
  // Held in an optional so that a test can destroy the uninstaller while the fakes live on.
  std::optional<Uninstaller> made;
  // The reference is no longer valid after made.reset(), so from then on tests may touch only the
  // fakes. The callbacks capture this, so the struct must stay where it was built.
  Uninstaller& uninstaller = made.emplace(UninstallerDeps{
      .sheets = sheets,
      .process = process,
      .keychain = keychain,
      .loginItem = loginItem,
      .runningLocation = runningLocation,
      .system = kSystem,
      .plan = macosRemovalPlan(SystemLocations{}, 501),
      .otherWorkRunning = [this] { return busy; },
      .setUninstallRunning = [this](bool running) { runningTold.push_back(running); },
      .terminate = [this] { ++terminated; },
      .log = [this](std::string line) { logged.push_back(std::move(line)); }});
};

// The checks run in a fixed order: settings window, development build, other work, then the
// confirmation. A busy development build therefore gets only the first refusal, and without a
// window even that is left out.
TEST(UninstallerTest, ConfirmShowsTheFirstSheetThatApplies) {
  struct Case {
    const char* why;
    bool window;
    bool developmentBuild;
    bool busy;
    Messages want;
  } const cases[] = {
      {"idle and installed", true, false, false, {kConfirm}},
      {"busy", true, false, true, {kBusy}},
      {"a development build", true, true, false, {kDevelopmentBuild}},
      // The development build is named first even while busy.
      {"a busy development build", true, true, true, {kDevelopmentBuild}},
      // Without the settings window there is nothing to carry a sheet.
      {"no settings window", false, true, true, {}},
      {"no settings window, idle", false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UninstallerOnFakes fakes(c.developmentBuild ? kCopyElsewhere : installedApplicationLocation(kSystem));
    fakes.sheets.windowExists = c.window;
    fakes.busy = c.busy;
    fakes.uninstaller.confirmUninstall();
    EXPECT_EQ(fakes.sheets.messages(), c.want);
    // Showing a sheet must never start the removal by itself.
    EXPECT_TRUE(fakes.process.started.empty());
  }
}

TEST(UninstallerTest, RefusalsSayWhyAndOfferOnlyTheDefaultButton) {
  UninstallerOnFakes fakes;
  fakes.busy = true;
  fakes.uninstaller.confirmUninstall();
  ASSERT_EQ(fakes.sheets.shown.size(), 1u);
  EXPECT_EQ(fakes.sheets.shown[0].informativeText, "Finish or cancel the setup or check before uninstalling.");
  // An empty list leaves the sheet with its default button, so a refusal offers no way to go on.
  EXPECT_TRUE(fakes.sheets.shown[0].buttons.empty());

  UninstallerOnFakes development(kCopyElsewhere);
  development.uninstaller.confirmUninstall();
  ASSERT_EQ(development.sheets.shown.size(), 1u);
  EXPECT_EQ(development.sheets.shown[0].informativeText, "Open the installed app in Applications to uninstall it.");
  EXPECT_TRUE(development.sheets.shown[0].buttons.empty());
}

// The order of the buttons is part of the contract, because the answer comes back as an index: 0
// for Cancel and 1 for Uninstall….
TEST(UninstallerTest, ConfirmationOffersCancelFirstAndUninstallAsDestructive) {
  UninstallerOnFakes fakes;
  fakes.uninstaller.confirmUninstall();
  ASSERT_EQ(fakes.sheets.shown.size(), 1u);
  const Alert& alert = fakes.sheets.shown[0];
  EXPECT_EQ(alert.message, "Uninstall VeskMonitoring?");
  EXPECT_EQ(alert.informativeText,
            "This removes the installed app and its login item. Your local report and preferences are retained.");
  EXPECT_TRUE(alert.warning);
  ASSERT_EQ(alert.buttons.size(), 2u);
  EXPECT_EQ(alert.buttons[0].title, "Cancel");
  EXPECT_TRUE(alert.buttons[0].isDefault);
  EXPECT_EQ(alert.buttons[0].role, AlertButtonRole::cancel);
  EXPECT_EQ(alert.buttons[1].title, "Uninstall…");
  EXPECT_FALSE(alert.buttons[1].isDefault);
  EXPECT_EQ(alert.buttons[1].role, AlertButtonRole::destructive);
}

// An answer of -1 stands for a sheet closed without a button and must count as a cancel.
TEST(UninstallerTest, OnlyTheUninstallButtonStartsTheRemoval) {
  struct Case {
    const char* why;
    int chosen;
    bool starts;
  } const cases[] = {
      {"Uninstall…", 1, true},
      {"Cancel", 0, false},
      {"dismissed otherwise", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UninstallerOnFakes fakes;
    fakes.uninstaller.confirmUninstall();
    fakes.sheets.choose(c.chosen);
    EXPECT_EQ(fakes.process.running(), c.starts);
    EXPECT_EQ(fakes.uninstaller.running(), c.starts);
    // A cancel sends no false either: the flag is reported only once a removal has started.
    EXPECT_EQ(fakes.runningTold, c.starts ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(fakes.sheets.shown.size(), 1u);
  }
}

TEST(UninstallerTest, RunsThePlansCommand) {
  UninstallerOnFakes fakes;
  fakes.confirmAndUninstall();
  ASSERT_EQ(fakes.process.started.size(), 1u);
  EXPECT_EQ(fakes.process.started[0], macosRemovalPlan(SystemLocations{}, 501).command);
}

// Other work is asked about twice, before the sheet opens and again after the button is pressed,
// since it may begin in between. The second refusal is silent: no busy sheet follows the
// confirmation.
TEST(UninstallerTest, WorkStartedWhileTheSheetWasOpenStopsTheRemoval) {
  UninstallerOnFakes fakes;
  fakes.uninstaller.confirmUninstall();
  fakes.busy = true;
  fakes.sheets.choose(1);
  EXPECT_TRUE(fakes.process.started.empty());
  EXPECT_FALSE(fakes.uninstaller.running());
  EXPECT_EQ(fakes.sheets.messages(), (Messages{kConfirm}));
}

// A running removal is checked before anything else, so even the busy refusal stays away. Calling
// startUninstall directly is ignored as well, which keeps two removals from overlapping.
TEST(UninstallerTest, ShowsNothingMoreWhileTheRemovalRuns) {
  UninstallerOnFakes fakes;
  fakes.confirmAndUninstall();
  fakes.uninstaller.confirmUninstall();
  fakes.busy = true;
  fakes.uninstaller.confirmUninstall();
  fakes.uninstaller.startUninstall();
  EXPECT_EQ(fakes.sheets.messages(), (Messages{kConfirm}));
  EXPECT_EQ(fakes.process.started.size(), 1u);
}

// The exit passes through the macOS plan's reader. Status 0 with an unknown text is a failure, and
// so is the word removed with status 1; a cancel changes nothing and shows nothing.
TEST(UninstallerTest, FinishedRemovalActsOnTheOutcome) {
  struct Case {
    const char* why;
    RemovalExit exit;
    bool removed;
    Messages wantSheets;  // after the confirmation
  } const cases[] = {
      {"removed", {0, "removed\n"}, true, {}},
      {"cancelled at the administrator prompt", {0, "cancelled\n"}, false, {}},
      {"garbage output", {0, "execution error: oops (-1)\n"}, false, {kFailed}},
      {"non-zero exit", {1, "removed\n"}, false, {kFailed}},
      {"could not start", {std::nullopt, ""}, false, {kFailed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UninstallerOnFakes fakes;
    fakes.confirmAndUninstall();
    fakes.process.finish(c.exit);
    Messages after = fakes.sheets.messages();
    // Drops the confirmation, which comes first in every row, and leaves only what the outcome
    // added.
    after.erase(after.begin());
    EXPECT_EQ(after, c.wantSheets);
    EXPECT_EQ(fakes.identityKept(), !c.removed);
    EXPECT_EQ(fakes.loginItem.registered, !c.removed);
    EXPECT_EQ(fakes.terminated, c.removed ? 1 : 0);
    EXPECT_FALSE(fakes.uninstaller.running());
    // The flag goes up once and comes down once on every outcome, even when the application is
    // about to end.
    EXPECT_EQ(fakes.runningTold, (std::vector<bool>{true, false}));
  }
}

// By now the application is gone from disk, so a keychain error must not keep the process alive or
// show a failure. The removal is tried once and its answer does not matter.
TEST(UninstallerTest, RemovedEndsTheApplicationWhateverTheKeychainSays) {
  UninstallerOnFakes fakes;
  fakes.keychain.removeAnswer = KeychainStatus::error;
  fakes.confirmAndUninstall();
  fakes.process.finish({0, "removed"});
  EXPECT_EQ(fakes.keychain.calls, (std::vector<std::string>{"remove"}));
  EXPECT_EQ(fakes.terminated, 1);
  EXPECT_EQ(fakes.sheets.messages(), (Messages{kConfirm}));
}

// The cancel adds no sheet and the failure adds one. The third removal is still running at the
// end, so the list closes with its confirmation.
TEST(UninstallerTest, CanBeRunAgainAfterAFailureOrACancel) {
  UninstallerOnFakes fakes;
  fakes.confirmAndUninstall();
  fakes.process.finish({0, "cancelled"});
  fakes.confirmAndUninstall();
  fakes.process.finish({1, ""});
  fakes.confirmAndUninstall();
  EXPECT_EQ(fakes.process.started.size(), 3u);
  EXPECT_EQ(fakes.sheets.messages(), (Messages{kConfirm, kConfirm, kFailed, kConfirm}));
}

// The sheet and the process can outlive the uninstaller and still hold its callbacks. A late
// answer must be dropped without touching the destroyed object.
TEST(UninstallerTest, AnswersAfterTheUninstallerIsGoneDoNothing) {
  UninstallerOnFakes fakes;
  fakes.uninstaller.confirmUninstall();
  fakes.made.reset();
  fakes.sheets.choose(1);
  EXPECT_TRUE(fakes.process.started.empty());

  // The same for a removal under way: even a successful exit then neither deletes the identity nor
  // ends the application.
  UninstallerOnFakes running;
  running.confirmAndUninstall();
  running.made.reset();
  running.process.finish({0, "removed"});
  EXPECT_EQ(running.terminated, 0);
  EXPECT_TRUE(running.identityKept());
}

// Walks the application through an enrolment, an agent run and a delivery, and asks after each
// step whether an uninstall would have to wait.
TEST(UninstallerTest, TheApplicationsLongOperationsCountAsBusy) {
  test::FakeTimerFactory timers;
  test::FakeAgentRunner agent;
  test::FakeDeliveryService delivery;
  test::FakeAppWindows windows;
  test::FakeEmailEnrollment enrollment;
  test::FakeComputerNames names;
  MonitoringApp app{{timers, agent, delivery, windows, enrollment, names, [] { return std::string{}; },
                     [](const RunState&) { return std::string{}; }, [] {}}};
  EXPECT_FALSE(longOperationRunning(app));
  app.start();
  delivery.answerState(SetupState::setupRequired);
  app.submitWorkEmail("ada@example.com");
  EXPECT_TRUE(longOperationRunning(app)) << "an e-mail enrolment";
  // A refused enrolment ends the work, so the application is idle again.
  enrollment.answerStart(unexpected(ReportError(ReportFailure::http(400))));
  EXPECT_FALSE(longOperationRunning(app));
  // A second start asks for the setup state again; this time the ready answer leads straight to an
  // agent run.
  app.start();
  delivery.answerState(SetupState::ready);
  EXPECT_TRUE(longOperationRunning(app)) << "an agent run";
  // The finished report goes directly to delivery, so busy must hold across the change from one to
  // the other.
  agent.finish(std::string{"report"});
  EXPECT_TRUE(longOperationRunning(app)) << "a delivery";
  delivery.answerRun(Status{"Report sent", 3600, std::nullopt, false}, SetupState::ready);
  EXPECT_FALSE(longOperationRunning(app));
}

}  // namespace
}  // namespace vesk
