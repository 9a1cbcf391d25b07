#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/date_format.h"
#include "app/core/run_state.h"
#include "common/report/monitoring_report.h"

namespace vesk {

// What choosing a menu item does; `none` marks an informational item.
enum class MenuAction { none, checkNow, openSettings, openWebsite, contactSupport, showRequiredSetup, quit };

// One entry of the status menu, free of any GUI toolkit: the shell turns
// each into a native item.
struct MenuItem {
  enum class Kind { item, separator };

  Kind kind = Kind::item;
  std::string title;
  MenuAction action = MenuAction::none;
  // False exactly for informational items (and separators).
  bool enabled = false;

  static MenuItem separator() { return {Kind::separator, "", MenuAction::none, false}; }
  static MenuItem info(std::string title) { return {Kind::item, std::move(title), MenuAction::none, false}; }
  static MenuItem command(std::string title, MenuAction action) {
    return {Kind::item, std::move(title), action, action != MenuAction::none};
  }

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// What the status menu is built from, all read at the moment it opens.
struct StatusMenuInputs {
  // The newest local report; nothing when there is none that decodes.
  std::optional<MonitoringReport> report{};
  RunState state{};
  // The application's version; nothing shows "Unknown".
  std::optional<std::string> version{};
  std::chrono::system_clock::time_point now{};
  DateFormatter formatDate = formatLocalDateTime;
};

// The status menu's items in order, rebuilt from scratch on every opening.
std::vector<MenuItem> buildStatusMenu(const StatusMenuInputs& inputs);

}  // namespace vesk
