// The real program in a desktop session: a private X server with trayer as
// its panel. With no session bus the device identity cannot be read, so
// the program starts as a computer that still has to be connected.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/started_program.h"
#include "support/test_support.h"
#include "support/x_panel.h"

namespace vesk {
namespace {

using std::chrono::seconds;

constexpr const char* kSetupTitle = "VeskMonitoring Setup";

TEST(DesktopProgramXvfbTest, ShowsItsIconAndSetupAndQuitsWhenSetupIsClosedBeforeTheComputerIsConnected) {
  if (auto missing = test::missingDesktopTools()) GTEST_SKIP() << *missing;
  const test::TemporaryFolder home;
  const test::PrivatePanel panel(home.path(), 800, 500);
  ASSERT_TRUE(panel.started()) << "Xvfb or trayer did not start";
  const auto& environment = panel.environment();

  test::StartedProgram program(VESK_PROGRAM, {}, environment);
  ASSERT_TRUE(program.started());

  const auto setup = test::waitForWindow([&]() -> std::optional<test::WindowArea> {
    const auto windows = test::visibleWindows(kSetupTitle, environment, true);
    if (windows.empty()) return std::nullopt;
    return windows.front();
  });
  ASSERT_TRUE(setup) << "the setup window never showed";
  const auto icon = test::waitForWindow([&] {
    auto found = test::trayIconWindow("VeskMonitoring", environment);
    return found && found->width < setup->width ? found : std::nullopt;
  });
  ASSERT_TRUE(icon) << "the icon never appeared in the panel";
  EXPECT_LE(icon->width, 64);

  // Escape is the setup window's Quit.
  test::StartedProgram escape(test::kXdotool,
                              {"search", "--onlyvisible", "--name", kSetupTitle, "windowfocus", "--sync", "key",
                               "Escape"},
                              environment);
  // Its own status says nothing: the window can be gone before the key's
  // release reaches it, which xdotool reports as an error.
  escape.finish();
  EXPECT_EQ(program.finish(seconds{30}), 0) << "closing setup before the computer is connected quits";
}

}  // namespace
}  // namespace vesk
