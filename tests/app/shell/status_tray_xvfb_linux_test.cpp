// The tray in a real panel: a private X server (Xvfb) with trayer as its
// system tray, the probe program showing the tray there, and xdotool
// clicking the icon like a user.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/status_menu.h"
#include "app/shell/tray_probe_model.h"
#include "common/child_process.h"
#include "common/text.h"
#include "support/started_program.h"
#include "support/x_panel.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using std::chrono::seconds;

std::string describe(const MenuItem& item) {
  if (item.kind == MenuItem::Kind::separator) return "separator";
  return std::to_string(item.enabled) + " " + item.title;
}

TEST(StatusTrayXvfbTest, ClickOnThePanelIconOpensTheMenuOfTheModel) {
  if (auto missing = test::missingDesktopTools()) GTEST_SKIP() << *missing;
  const test::TemporaryFolder home;
  const std::filesystem::path outputFolder = VESK_TEST_OUTPUT_DIR;
  std::filesystem::create_directories(outputFolder);
  const std::filesystem::path screenshot = outputFolder / "tray-menu.png";
  std::filesystem::remove(screenshot);

  const test::PrivatePanel panel(home.path(), 640, 360);
  ASSERT_TRUE(panel.started()) << "Xvfb or trayer did not start";
  const auto& environment = panel.environment();
  test::StartedProgram probe(VESK_TRAY_PROBE, {screenshot.string()}, environment);
  ASSERT_TRUE(probe.started());

  std::vector<std::string> alerts;
  std::optional<std::string> line;
  while ((line = probe.readLine(seconds{60})) && startsWith(*line, "alert ")) alerts.push_back(line->substr(6));
  ASSERT_EQ(line, "shown") << "the probe found no system tray";
  EXPECT_EQ(alerts, std::vector<std::string>{"Critical issue detected: Security.filevault"});

  // Embedding takes the panel a moment: asked again until it is done.
  const auto icon = test::waitForWindow([&] { return test::trayIconWindow("status_tray_probe", environment); });
  ASSERT_TRUE(icon) << "the icon never appeared in the panel";
  // Near its bottom left corner: the menu opens there, below and to the
  // right, and leaves the icon in sight for the screenshot.
  test::StartedProgram click(test::kXdotool,
                       {"mousemove", std::to_string(icon->x + 2), std::to_string(icon->y + icon->height - 2),
                        "click", "1"},
                       environment);
  ASSERT_EQ(click.finish(), 0);

  std::vector<std::string> items;
  while ((line = probe.readLine(seconds{60})) && startsWith(*line, "item ")) items.push_back(line->substr(5));
  ASSERT_TRUE(line) << "the menu never opened";
  ASSERT_EQ(*line, "screenshot " + screenshot.string());
  std::cout << "Screenshot of the open menu: " << screenshot.string() << "\n";
  EXPECT_EQ(probe.readLine(seconds{60}), "done");
  EXPECT_EQ(probe.finish(), 0);

  std::vector<std::string> want;
  for (const MenuItem& item : buildStatusMenu(test::trayProbeInputs())) want.push_back(describe(item));
  EXPECT_EQ(items, want);
  EXPECT_TRUE(std::filesystem::is_regular_file(screenshot));
}

}  // namespace
}  // namespace vesk
