/*
 * Fills one vector from top to bottom, and the order of the pushes is the order of the entries. A
 * fixed head with version and last update comes first, then either the ready or the setup items,
 * then the website and support commands and Quit. The helpers append to the caller's vector and
 * place separators themselves, so moving a call also moves its dividing lines.
 */
#include "app/core/status_menu.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/core/status_alert.h"

namespace vesk {
namespace {

// Web-reporting sentences that only say all is well: the menu leaves them
// out, the status text still shows them.
constexpr std::array<std::string_view, 3> kQuietWebStatuses = {
    "Report sent to the web",
    "Web reporting is connected",
    "Web reporting is set up",
};

// Compares whole sentences byte for byte: if the wording changes where a status is produced, it
// reappears in the menu until the list above follows.
bool isQuietWebStatus(std::string_view status) {
  return std::find(kQuietWebStatuses.begin(), kQuietWebStatuses.end(), status) != kQuietWebStatuses.end();
}

// Yields exactly one entry. An agent run wins when both flags are set, and the command is offered
// only when neither is, so a menu built during a run cannot start another.
MenuItem collectionItem(const RunState& state) {
  if (state.agentRunning) return MenuItem::info("Checking…");
  if (state.deliveryRunning) return MenuItem::info("Sending report…");
  return MenuItem::command("Check Now", MenuAction::checkNow);
}

void appendReadyItems(std::vector<MenuItem>& items, const StatusMenuInputs& in) {
  if (auto line = shownStatusLine(in)) items.push_back(MenuItem::info(std::move(*line)));
  if (in.state.errorMessage) items.push_back(MenuItem::info(*in.state.errorMessage));
  if (in.state.webStatus && !isQuietWebStatus(*in.state.webStatus)) {
    items.push_back(MenuItem::info(*in.state.webStatus));
  }
  items.push_back(MenuItem::separator());
  items.push_back(collectionItem(in.state));
  items.push_back(MenuItem::command("Settings…", MenuAction::openSettings));
}

void appendSetupItems(std::vector<MenuItem>& items) {
  items.push_back(MenuItem::info("Setup required"));
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::command("Complete Setup…", MenuAction::showRequiredSetup));
}

// Brings its own leading separator, so callers add none before it.
void appendMakerItems(std::vector<MenuItem>& items) {
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::command("Open Website…", MenuAction::openWebsite));
  items.push_back(MenuItem::command("Contact Support…", MenuAction::contactSupport));
}

}  // namespace

std::vector<MenuItem> buildStatusMenu(const StatusMenuInputs& in) {
  std::vector<MenuItem> items;
  items.push_back(MenuItem::info("Tarrowby Ltd"));
  items.push_back(MenuItem::info("VeskMonitoring Version: " + in.version.value_or("Unknown")));
  items.push_back(MenuItem::separator());
  // The formatter is called only when there is a report.
  items.push_back(MenuItem::info("Last update: " + (in.report ? in.formatDate(in.report->collectedAt) : "Never")));
  items.push_back(MenuItem::separator());
  if (in.state.monitoringReady) {
    appendReadyItems(items, in);
    appendMakerItems(items);
    items.push_back(MenuItem::separator());
  } else {
    appendSetupItems(items);
    appendMakerItems(items);
  }
  items.push_back(MenuItem::command("Quit VeskMonitoring", MenuAction::quit));
  return items;
}

}  // namespace vesk
