// The macOS FileVault source: `fdesetup status` texts and the invocation.
#include "agent/filevault_macos.h"

#include <gtest/gtest.h>

#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

TEST(FileVaultStatusParser, JudgesTheStatusText) {
  struct Case {
    std::string text;
    EncryptionState want;
  } cases[] = {
      {test::readFixture("macos/fdesetup/on.txt"), EncryptionState::enabled},
      {test::readFixture("macos/fdesetup/off.txt"), EncryptionState::disabled},
      // on, with a line about encryption progress
      {test::readFixture("macos/fdesetup/on_encrypting.txt"), EncryptionState::enabled},
      // deferred enablement is still off until the user logs out
      {test::readFixture("macos/fdesetup/off_deferred.txt"), EncryptionState::disabled},
      {test::readFixture("macos/fdesetup/off_until_restart.txt"), EncryptionState::disabled},
      // case is ignored
      {"filevault is on", EncryptionState::enabled},
      {"FILEVAULT IS OFF.", EncryptionState::disabled},
      // "On" wins when both appear
      {"FileVault is Off.\nFileVault is On.", EncryptionState::enabled},
      // no phrase: unknown
      {"", EncryptionState::unknown},
      {"Error: This command requires root.", EncryptionState::unknown},
      {"FileVault is Maybe.", EncryptionState::unknown},
      // invalid UTF-8 around the phrase does not hide it
      {"\xff\xfe" "FileVault is On.\xc3", EncryptionState::enabled},
      // a huge output without the phrase
      {std::string(4 << 20, 'x'), EncryptionState::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(fileVaultStateFromStatus(c.text), c.want) << c.text.substr(0, 80);
}

TEST(MacosEncryptionSource, RunsFdesetupStatusAndIgnoresTheExitStatus) {
  struct Case {
    const char* name;
    ToolResult result;
    std::optional<EncryptionState> want;
  } cases[] = {
      {"on", ToolResult{true, 0, "FileVault is On.\n"}, EncryptionState::enabled},
      {"off with an error status", ToolResult{true, 1, "FileVault is Off.\n"}, EncryptionState::disabled},
      {"empty output, status 1", ToolResult{true, 1, ""}, EncryptionState::unknown},
      {"not launched", ToolResult{}, std::nullopt},
  };
  for (const auto& c : cases) {
    test::FakeToolRunner tools;
    tools.add("/usr/bin/fdesetup", {"status"}, c.result);
    const auto source = makeMacosEncryptionSource(Paths{}, tools);
    EXPECT_EQ(source->state(), c.want) << c.name;
    EXPECT_EQ(source->componentName(), "FileVault");
    ASSERT_EQ(tools.calls().size(), 1u);
    EXPECT_EQ(tools.calls()[0], (test::FakeToolRunner::Invocation{"/usr/bin/fdesetup", {"status"}}));
  }
}

TEST(MacosEncryptionSource, CheckOfAToolThatCannotStart) {
  test::FakeToolRunner tools;
  const auto source = makeMacosEncryptionSource(Paths{}, tools);
  EXPECT_EQ(fileVaultCheck(*source), (Check{"security.filevault", "unknown", "FileVault status unavailable", {}}));
}

}  // namespace
}  // namespace vesk
