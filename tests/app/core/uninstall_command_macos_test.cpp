/*
 * Checks how removal is put together on macOS, from the inside out: a shell command line, the
 * AppleScript that wraps it, and the osascript command that carries the script. The script answers
 * with a single word, which readMacosRemovalExit turns back into an outcome, so script and reader
 * must agree on the words.
 */
#include "app/core/uninstall_command_macos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vesk {
namespace {

// The default locations start at the real root, which is why the expected paths begin with
// /Library and /Applications. The tests only compare text and run none of it.
const SystemLocations kSystem;

// The steps are joined with &&, so a failed one stops those after it. A missing updater does not:
// an if whose test is false exits with 0. The launchctl and pkgutil steps end in || : because a
// job that is not loaded or a receipt that is already gone must not stop the removal.
TEST(MacosRemovalTest, CommandLineRemovesEverythingInOrderForTheUser) {
  EXPECT_EQ(macosRemovalCommandLine(kSystem, 501),
            "(if [ -x '/Library/Application Support/VeskMonitoring/Updater/VeskMonitoringUpdater' ]; then "
            "'/Library/Application Support/VeskMonitoring/Updater/VeskMonitoringUpdater' --remove-updater; fi)"
            " && /bin/rm -f '/Library/LaunchAgents/kelmora.monitoring.menu-bar.plist'"
            " && (/bin/launchctl bootout 'gui/501/kelmora.monitoring.menu-bar' >/dev/null 2>&1 || :)"
            " && /bin/rm -rf '/Applications/VeskMonitoring.app'"
            " && (/usr/sbin/pkgutil --forget 'kelmora.monitoring.pkg' >/dev/null 2>&1 || :)");
}

// Read as a signed 32-bit number, 4294967295 would print as -1. The opening quote and the slash
// after the id are part of the searched text, so 7 cannot match inside a longer number.
TEST(MacosRemovalTest, UserIdIsPlainDecimal) {
  struct Case {
    std::uint32_t userId;
    const char* target;
  } const cases[] = {
      {501, "'gui/501/kelmora.monitoring.menu-bar'"},
      {0, "'gui/0/kelmora.monitoring.menu-bar'"},
      {7, "'gui/7/kelmora.monitoring.menu-bar'"},
      // The largest id stays unsigned.
      {4294967295u, "'gui/4294967295/kelmora.monitoring.menu-bar'"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(macosRemovalCommandLine(kSystem, c.userId).find(c.target), std::string::npos) << c.userId;
  }
}

// The line sits between double quotes in the script and holds only single quotes itself, so it
// goes in without escaping. Error -128 is AppleScript's user-cancelled error; catching it makes a
// cancel a normal answer instead of a failed osascript run.
TEST(MacosRemovalTest, ScriptRunsTheLineWithAdministratorPrivileges) {
  const std::string line = macosRemovalCommandLine(kSystem, 501);
  EXPECT_EQ(macosRemovalScript(kSystem, 501), "try\n    do shell script \"" + line +
                                                   "\" with administrator privileges\n    return \"removed\"\n"
                                                   "on error number -128\n    return \"cancelled\"\nend try");
  // The whole source once, as osascript gets it.
  EXPECT_EQ(macosRemovalScript(kSystem, 501),
            "try\n"
            "    do shell script \"(if [ -x '/Library/Application Support/VeskMonitoring/Updater/"
            "VeskMonitoringUpdater' ]; then '/Library/Application Support/VeskMonitoring/Updater/"
            "VeskMonitoringUpdater' --remove-updater; fi) && /bin/rm -f "
            "'/Library/LaunchAgents/kelmora.monitoring.menu-bar.plist' && (/bin/launchctl bootout "
            "'gui/501/kelmora.monitoring.menu-bar' >/dev/null 2>&1 || :) && /bin/rm -rf "
            "'/Applications/VeskMonitoring.app' && (/usr/sbin/pkgutil --forget 'kelmora.monitoring.pkg' "
            ">/dev/null 2>&1 || :)\" with administrator privileges\n"
            "    return \"removed\"\n"
            "on error number -128\n"
            "    return \"cancelled\"\n"
            "end try");
}

TEST(MacosRemovalTest, PlanRunsOsascriptWithTheSource) {
  const RemovalPlan plan = macosRemovalPlan(kSystem, 501);
  // The whole script, newlines included, is one argument after -e.
  EXPECT_EQ(plan.command, (ProcessCommand{"/usr/bin/osascript", {"-e", macosRemovalScript(kSystem, 501)}}));
  EXPECT_EQ(plan.readExit, &readMacosRemovalExit);
}

// White space is trimmed at both ends only. " \t removed\r\n\n" becomes removed, but
// "removed\nremoved\n" keeps its inner newline and matches neither word.
TEST(MacosRemovalTest, ExitReadsAsTheScriptsAnswer) {
  struct Case {
    const char* why;
    std::optional<int> status;
    std::string output;
    RemovalOutcome want;
  } const cases[] = {
      {"removed", 0, "removed\n", RemovalOutcome::removed},
      {"white space around the answer", 0, " \t removed\r\n\n", RemovalOutcome::removed},
      {"cancelled at the prompt", 0, "cancelled\n", RemovalOutcome::cancelled},
      // Only those two words, exactly.
      {"another word", 0, "done\n", RemovalOutcome::failed},
      {"nothing printed", 0, "", RemovalOutcome::failed},
      {"letter case differs", 0, "Removed\n", RemovalOutcome::failed},
      {"more than the word", 0, "removed\nremoved\n", RemovalOutcome::failed},
      {"an invalid byte after the word", 0, "removed\xff\n", RemovalOutcome::failed},
      // osascript failed: the answer does not count.
      {"non-zero exit", 1, "removed\n", RemovalOutcome::failed},
      {"non-zero exit, cancelled", 1, "cancelled\n", RemovalOutcome::failed},
      {"never started or killed", std::nullopt, "", RemovalOutcome::failed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readMacosRemovalExit({c.status, c.output}), c.want) << c.why;
  }
}

}  // namespace
}  // namespace vesk
