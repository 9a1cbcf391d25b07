#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/started_program.h"

namespace vesk::test {

inline constexpr const char* kXvfb = "/usr/bin/Xvfb";
inline constexpr const char* kTrayer = "/usr/bin/trayer";
inline constexpr const char* kXdotool = "/usr/bin/xdotool";

// Why a desktop test cannot run here, or nothing when Xvfb, trayer and
// xdotool are all installed.
inline std::optional<std::string> missingDesktopTools() {
  for (const char* tool : {kXvfb, kTrayer, kXdotool}) {
    if (::access(tool, X_OK) != 0) return std::string(tool) + " is not installed (Debian: xvfb, trayer, xdotool)";
  }
  return std::nullopt;
}

// A private X server (Xvfb on a display it picks) with trayer as the
// system tray in a panel at its top left, and the environment a program
// needs to show itself there: only this display, a home of its own and no
// session bus, so nothing reaches the desktop of whoever runs it.
class PrivatePanel {
 public:
  PrivatePanel(const std::filesystem::path& home, int width, int height)
      : server_(kXvfb, {"-displayfd", "1", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                        "-nolisten", "tcp", "-noreset"}) {
    const auto display = server_.readLine(std::chrono::seconds{30});
    if (!display) return;
    environment_ = {
        "DISPLAY=:" + *display,
        "PATH=/usr/bin:/bin",
        "HOME=" + home.string(),
        "XDG_RUNTIME_DIR=" + home.string(),
        "XDG_DATA_HOME=" + (home / "share").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_STATE_HOME=" + (home / "state").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
        "QT_QPA_PLATFORM=xcb",
    };
    panel_.emplace(kTrayer,
                   std::vector<std::string>{"--edge", "top", "--align", "left", "--widthtype", "request", "--height",
                                            "32", "--transparent", "false"},
                   environment_);
  }

  bool started() const { return panel_ && panel_->started(); }
  const std::vector<std::string>& environment() const { return environment_; }

 private:
  StartedProgram server_;
  std::vector<std::string> environment_;
  std::optional<StartedProgram> panel_;
};

struct WindowArea {
  long x = 0, y = 0, width = 0, height = 0;
};

// The visible windows whose class (or, with `byName`, title) matches
// `pattern`, as xdotool finds them.
inline std::vector<WindowArea> visibleWindows(const std::string& pattern, const std::vector<std::string>& environment,
                                              bool byName = false) {
  StartedProgram search(
      kXdotool, {"search", "--onlyvisible", byName ? "--name" : "--class", pattern, "getwindowgeometry", "--shell", "%@"},
      environment);
  std::vector<WindowArea> windows;
  while (auto line = search.readLine(std::chrono::seconds{30})) {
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
  return windows;
}

// The first window `find` answers with, asked again until it does or the
// bound passes. The X server tells no outsider when another program's
// window appears, so asking again is the only way; the bound only keeps a
// broken program from hanging the suite and says nothing about speed.
template <typename Find>
std::optional<WindowArea> waitForWindow(Find find) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds{30};
  std::optional<WindowArea> found = find();
  while (!found && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    found = find();
  }
  return found;
}

// A tray icon's window once the panel has embedded and mapped it: of the
// program's visible windows the smallest (a notification balloon or a
// window of its own is larger).
inline std::optional<WindowArea> trayIconWindow(const std::string& programClass,
                                                const std::vector<std::string>& environment) {
  const auto windows = visibleWindows(programClass, environment);
  const auto smallest = std::min_element(windows.begin(), windows.end(), [](const WindowArea& a, const WindowArea& b) {
    return a.width * a.height < b.width * b.height;
  });
  if (smallest == windows.end()) return std::nullopt;
  return *smallest;
}

}  // namespace vesk::test
