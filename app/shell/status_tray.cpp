#include "app/shell/status_tray.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPalette>

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/core/timer_seconds.h"
#include "app/shell/status_icon.h"

namespace vesk {
namespace {

constexpr int kNotificationMilliseconds = 10000;

QString qText(const std::string& text) { return QString::fromStdString(text); }

// A menu title is plain text: "&" would otherwise mark a mnemonic.
QString menuTitle(const std::string& title) { return qText(title).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

StatusTray::StatusTray(std::function<StatusMenuInputs()> readInputs, std::function<void(MenuAction)> chosen)
    : readInputs_(std::move(readInputs)),
      chosen_(std::move(chosen)),
      paletteWatch_([this](QObject*, QEvent* event) {
        // A light or dark panel theme arrives as a new application palette.
        if (event->type() == QEvent::ApplicationPaletteChange) renderIcon();
        return false;
      }),
      showAlert_([this](const StatusAlert& alert) {
        icon_.showMessage(qText(alert.title), qText(alert.body), icon_.icon(), kNotificationMilliseconds);
      }) {
  QObject::connect(&menu_, &QMenu::aboutToShow, [this] { rebuildMenu(); });
  icon_.setContextMenu(&menu_);
  // The tray icon has no accessible name of its own: the tool tip carries
  // the state in words.
  icon_.setToolTip(QStringLiteral("VeskMonitoring"));
  QObject::connect(&icon_, &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) { iconActivated(reason); });
  lineChange_.setSingleShot(true);
  // Never early: the line is read again when it fires.
  lineChange_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&lineChange_, &QTimer::timeout, [this] { refresh(); });
  QApplication::instance()->installEventFilter(&paletteWatch_);
  renderIcon();
}

void StatusTray::show() {
  // Shown first: a hidden icon drops its notifications.
  icon_.show();
  refresh();
}

void StatusTray::refresh() {
  const StatusMenuInputs inputs = readInputs_();
  std::optional<std::string> line = shownStatusLine(inputs);
  const StatusIconLook look = statusIconLook(line);
  icon_.setToolTip(qText(look.toolTip));
  if (look.badged != badged_) {
    badged_ = look.badged;
    renderIcon();
  }
  if (line && inputs.report) {
    if (auto alert = statusAlert(shownLine_, line, *inputs.report, inputs.formatDate)) showAlert_(*alert);
  }
  shownLine_ = std::move(line);
  watchForLineChange(inputs);
}

void StatusTray::watchForLineChange(const StatusMenuInputs& inputs) {
  lineChange_.stop();
  if (!inputs.state.monitoringReady || !inputs.report) return;
  const auto next = nextStatusLineChange(*inputs.report, inputs.now);
  if (!next) return;
  // A report dated years ahead waits in steps a timer can hold.
  const auto longest = timerMilliseconds(kLongestTimerSeconds);
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - inputs.now);
  lineChange_.start(std::clamp(wait, std::chrono::milliseconds{0}, longest));
}

void StatusTray::rebuildMenu() {
  menu_.clear();
  for (const MenuItem& item : buildStatusMenu(readInputs_())) {
    if (item.kind == MenuItem::Kind::separator) {
      menu_.addSeparator();
      continue;
    }
    QAction* action = menu_.addAction(menuTitle(item.title));
    action->setEnabled(item.enabled);
    // Keeps "Settings…" and "Quit" where they are instead of moving them
    // into a macOS application menu.
    action->setMenuRole(QAction::NoRole);
    if (item.action != MenuAction::none) {
      QObject::connect(action, &QAction::triggered, [this, chosen = item.action] { chosen_(chosen); });
    }
  }
}

void StatusTray::renderIcon() {
  icon_.setIcon(statusIcon(QApplication::palette().color(QPalette::WindowText), badged_));
}

void StatusTray::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  // A plain click opens the menu too, as a macOS status item does.
  if (reason == QSystemTrayIcon::Trigger && !menu_.isVisible()) menu_.popup(QCursor::pos());
}

}  // namespace vesk
