/*
 * Runs removePreviousLoginItem against a fake login item that counts its calls, so a step that was
 * skipped can be told from one that ran and did nothing. The running location is checked first;
 * only when it is the installed one is the status asked, and only an enabled or approval-pending
 * item is then unregistered. A refusal comes back through the log callback as one line. The last
 * test uses a temporary folder instead, because systemStartsAtLogin depends on a file being there.
 */
#include "app/core/previous_login_item.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// A login item in a given state whose unregistering succeeds or fails as told.
class FakeLoginItem final : public LoginItems {
 public:
  FakeLoginItem(LoginItemStatus status, std::optional<std::string> failure)
      : status_(status), failure_(std::move(failure)) {}

  LoginItemStatus status() override {
    ++statusAsked;
    return status_;
  }
  Expected<void, std::string> unregister() override {
    // Counted before the outcome is decided, so a refused attempt still shows as 1.
    ++unregistered;
    if (failure_) return unexpected(*failure_);
    return {};
  }

  int statusAsked = 0;
  int unregistered = 0;

 private:
  LoginItemStatus status_;
  std::optional<std::string> failure_;
};

// This root differs from the default one, so the installed location below it is not that of
// SystemLocations{}; a case further down relies on the two being different.
const SystemLocations kSystem{"/tmp/root"};

TEST(PreviousLoginItemTest, UnregistersOnlyARegistrationThatStartsTheApplication) {
  struct Case {
    const char* why;
    LoginItemStatus status;
    std::optional<std::string> failure;
    int wantUnregistered;
    std::vector<std::string> wantLines;
  };
  const Case cases[] = {
      {"enabled", LoginItemStatus::enabled, std::nullopt, 1, {}},
      {"awaiting the user's approval", LoginItemStatus::requiresApproval, std::nullopt, 1, {}},
      // Nothing registered: nothing to do and nothing to say.
      {"not registered", LoginItemStatus::notRegistered, std::nullopt, 0, {}},
      {"unknown to the service", LoginItemStatus::notFound, std::nullopt, 0, {}},
      // A failure is one line with the platform's description, and no more.
      {"enabled, refused", LoginItemStatus::enabled, "Operation not permitted.", 1,
       {"Could not remove the previous VeskMonitoring login item: Operation not permitted."}},
      {"awaiting approval, refused", LoginItemStatus::requiresApproval, "Invalid argument", 1,
       {"Could not remove the previous VeskMonitoring login item: Invalid argument"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new item for each case starts both counters at zero.
    FakeLoginItem item(c.status, c.failure);
    std::vector<std::string> lines;
    removePreviousLoginItem(item, installedApplicationLocation(kSystem), kSystem,
                            [&](std::string line) { lines.push_back(std::move(line)); });
    // The status is read once even when nothing is registered; asking again after unregistering
    // would make this 2.
    EXPECT_EQ(item.statusAsked, 1);
    EXPECT_EQ(item.unregistered, c.wantUnregistered);
    EXPECT_EQ(lines, c.wantLines);
  }
}

TEST(PreviousLoginItemTest, DevelopmentBuildNeverTouchesLoginItems) {
  const fs::path installed = installedApplicationLocation(kSystem);
  struct Case {
    const char* why;
    fs::path running;
  };
  // The match is on the whole path: the same file name in another folder, a path below the
  // installed one and an empty path must each count as not installed.
  const Case cases[] = {
      {"a copy elsewhere", "/home/alex/Downloads" / installed.filename()},
      {"the same name in the real system's place", installedApplicationLocation(SystemLocations{})},
      {"inside the installed location", installed / "VeskMonitoring"},
      {"location unknown", fs::path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Enabled and set to fail, so a missed location check would show up in both counters and leave
    // a log line as well.
    FakeLoginItem item(LoginItemStatus::enabled, "never asked");
    std::vector<std::string> lines;
    removePreviousLoginItem(item, c.running, kSystem, [&](std::string line) { lines.push_back(std::move(line)); });
    EXPECT_EQ(item.statusAsked, 0);
    EXPECT_EQ(item.unregistered, 0);
    EXPECT_TRUE(lines.empty());
  }
}

TEST(PreviousLoginItemTest, SystemStartsAtLoginWhenThePackagesFileExists) {
  const test::TemporaryFolder root;
  const SystemLocations system{root.path()};
  EXPECT_FALSE(systemStartsAtLogin(system));
  // The content is arbitrary text, not a valid entry: the file's presence alone turns the answer
  // from false to true.
  test::writeFile(systemLoginStartFile(system), "installed by the package");
  EXPECT_TRUE(systemStartsAtLogin(system));
}

}  // namespace
}  // namespace vesk
