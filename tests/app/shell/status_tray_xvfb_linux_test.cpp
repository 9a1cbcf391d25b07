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
#include <thread>
#include <utility>
#include <vector>

#include "app/core/status_menu.h"
#include "app/shell/tray_probe_model.h"
#include "common/child_process.h"
#include "common/text.h"
#include "support/started_program.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using std::chrono::seconds;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kTrayer = "/usr/bin/trayer";
constexpr const char* kXdotool = "/usr/bin/xdotool";

struct WindowArea {
  long x = 0, y = 0, width = 0, height = 0;
};

// The icon's window once the panel has embedded and mapped it: of the
// probe's visible windows the smallest (a notification balloon is larger).
std::optional<WindowArea> iconWindow(const std::vector<std::string>& environment) {
  test::StartedProgram search(
      kXdotool,
      {"search", "--onlyvisible", "--class", "status_tray_probe", "getwindowgeometry", "--shell", "%@"},
      environment);
  std::vector<WindowArea> windows;
  while (auto line = search.readLine(seconds{30})) {
    const auto equals = line->find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line->substr(0, equals);
    if (key == "WINDOW") windows.emplace_back();
    if (windows.empty()) continue;
    const long value = std::atol(line->c_str() + equals + 1);
    if (key == "X") windows.back().x = value;
    if (key == "Y") windows.back().y = value;
    if (key == "WIDTH") windows.back().width = value;
    if (key == "HEIGHT") windows.back().height = value;
  }
  search.finish();
  const auto smallest = std::min_element(windows.begin(), windows.end(), [](const WindowArea& a, const WindowArea& b) {
    return a.width * a.height < b.width * b.height;
  });
  if (smallest == windows.end()) return std::nullopt;
  return *smallest;
}

std::string describe(const MenuItem& item) {
  if (item.kind == MenuItem::Kind::separator) return "separator";
  return std::to_string(item.enabled) + " " + item.title;
}

TEST(StatusTrayXvfbTest, ClickOnThePanelIconOpensTheMenuOfTheModel) {
  for (const char* tool : {kXvfb, kTrayer, kXdotool}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed (Debian: xvfb, trayer, xdotool)";
  }
  const test::TemporaryFolder home;
  const std::filesystem::path outputFolder = VESK_TEST_OUTPUT_DIR;
  std::filesystem::create_directories(outputFolder);
  const std::filesystem::path screenshot = outputFolder / "tray-menu.png";
  std::filesystem::remove(screenshot);

  // Xvfb picks a free display and writes its number to standard output.
  test::StartedProgram server(kXvfb, {"-displayfd", "1", "-screen", "0", "640x360x24", "-nolisten", "tcp", "-noreset"});
  ASSERT_TRUE(server.started());
  const auto display = server.readLine(seconds{30});
  ASSERT_TRUE(display) << "Xvfb gave no display";
  // Only this display; no session bus, so nothing reaches the desktop of
  // whoever runs the tests and no bus daemon is started on demand.
  const std::vector<std::string> environment = {
      "DISPLAY=:" + *display,
      "PATH=/usr/bin:/bin",
      "HOME=" + home.path().string(),
      "XDG_RUNTIME_DIR=" + home.path().string(),
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
      "QT_QPA_PLATFORM=xcb",
  };
  test::StartedProgram panel(kTrayer,
                       {"--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
                        "--transparent", "false"},
                       environment);
  ASSERT_TRUE(panel.started());
  test::StartedProgram probe(VESK_TRAY_PROBE, {screenshot.string()}, environment);
  ASSERT_TRUE(probe.started());

  std::vector<std::string> alerts;
  std::optional<std::string> line;
  while ((line = probe.readLine(seconds{60})) && startsWith(*line, "alert ")) alerts.push_back(line->substr(6));
  ASSERT_EQ(line, "shown") << "the probe found no system tray";
  EXPECT_EQ(alerts, std::vector<std::string>{"Critical issue detected: Security.filevault"});

  // Embedding takes the panel a moment: asked again until it is done.
  std::optional<WindowArea> icon;
  const auto giveUp = std::chrono::steady_clock::now() + seconds{30};
  while (!(icon = iconWindow(environment)) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(icon) << "the icon never appeared in the panel";
  // Near its bottom left corner: the menu opens there, below and to the
  // right, and leaves the icon in sight for the screenshot.
  test::StartedProgram click(kXdotool,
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
