/*
 * Switches the activation policy as the set of presented windows fills and empties. Windows enter
 * through present() and go out through leave(), which both a hide event and the window's
 * destruction reach.
 */
#include "app/shell/window_presenter.h"

#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace vesk {
namespace {

bool hasSheet(const QWidget& window) {
  // The search is recursive, so a modal dialog owned by a nested widget counts too.
  const auto children = window.findChildren<QWidget*>();
  return std::any_of(children.begin(), children.end(), [](const QWidget* child) {
    return child->isWindow() && child->isVisible() && child->windowModality() != Qt::NonModal;
  });
}

}  // namespace

WindowPresenter::WindowPresenter(std::function<void(ActivationPolicy)> setPolicy, std::function<void()> openSettings)
    : setPolicy_(std::move(setPolicy)),
      openSettings_(std::move(openSettings)),
      closeWatch_([this](QObject* watched, QEvent* event) {
        // Closing hides the window. A spontaneous hide is the window being
        // minimised: it is still open.
        if (event->type() == QEvent::Hide && !event->spontaneous()) leave(static_cast<QWidget*>(watched));
        // False lets the window handle the event as usual.
        return false;
      }) {}

void WindowPresenter::present(QWidget* window) {
  prepare(window);
  // Read before the insert: presenting A and then B sets the regular policy once, for A.
  const bool first = presented_.empty();
  presented_.insert(window);
  if (first) setPolicy_(ActivationPolicy::regular);
  window->show();
  window->raise();
  window->activateWindow();
}

bool WindowPresenter::isPresented(QWidget* window) const { return presented_.count(window) > 0; }

void WindowPresenter::closeFrontWindow() {
  QWidget* front = QApplication::activeWindow();
  if (front != nullptr && isPresented(front) && !hasSheet(*front)) front->close();
}

void WindowPresenter::prepare(QWidget* window) {
  // A window presented again stops here; a second pair of the same shortcuts would make the keys
  // ambiguous and neither would activate normally.
  if (!prepared_.insert(window).second) return;
  window->installEventFilter(&closeWatch_);
  // The pointer serves only as a key here. Left in the set, it would make prepare() skip a later
  // window allocated at the same address.
  QObject::connect(window, &QObject::destroyed, &closeWatch_, [this, window] {
    prepared_.erase(window);
    leave(window);
  });
  // The close command takes the quit key, so the habit of quitting only
  // puts the window away.
  auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
  close->setContext(Qt::WindowShortcut);
  QObject::connect(close, &QShortcut::activated, &closeWatch_, [this] { closeFrontWindow(); });
  auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), window);
  settings->setContext(Qt::WindowShortcut);
  QObject::connect(settings, &QShortcut::activated, &closeWatch_, [this] { openSettings_(); });
}

void WindowPresenter::leave(QWidget* window) {
  // A window already gone erases nothing, so a hide followed by destruction does not set the
  // policy twice.
  if (presented_.erase(window) > 0 && presented_.empty()) setPolicy_(ActivationPolicy::accessory);
}

}  // namespace vesk
