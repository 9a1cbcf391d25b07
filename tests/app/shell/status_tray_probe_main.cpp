// Shows a StatusTray with a fixed model on whatever X display it is given,
// for a test that clicks it from outside. Tells the test on standard output:
//   shown                        the icon is handed to the panel
//   alert <title>: <body>        each notification, shown besides
//   item separator               each menu entry, once the menu is painted
//   item <enabled 0|1> <text>
//   screenshot <path>            the whole screen with the menu open
//   done
// or "error <why>". Ends by itself after a while, so a test that died
// leaves no probe behind.

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <iostream>

#include "app/shell/event_callback.h"
#include "app/shell/status_tray.h"
#include "app/shell/status_tray_test_peer.h"
#include "app/shell/tray_probe_model.h"

namespace {

using vesk::StatusTrayTestPeer;

void say(const std::string& line) { std::cout << line << std::endl; }

bool reportMenu(const QMenu& menu, const QString& screenshot) {
  for (const QAction* action : menu.actions()) {
    say(action->isSeparator() ? "item separator"
                              : "item " + std::to_string(action->isEnabled()) + " " + action->text().toStdString());
  }
  if (!QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot, "PNG")) {
    say("error the screenshot could not be saved");
    return false;
  }
  say("screenshot " + screenshot.toStdString());
  say("done");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: status_tray_probe <screenshot.png>\n";
    return 2;
  }
  QApplication app(argc, argv);
  const QString screenshot = QString::fromLocal8Bit(argv[1]);
  vesk::StatusTray tray(vesk::test::trayProbeInputs, [](vesk::MenuAction) {});
  StatusTrayTestPeer::watchAlerts(tray, [](const vesk::StatusAlert& alert) {
    say("alert " + alert.title + ": " + alert.body);
  });
  QMenu& menu = StatusTrayTestPeer::menu(tray);

  // Once the menu has painted and flushed, the screen shows it.
  bool painted = false;
  vesk::EventCallback paintWatch([&](QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint && !painted) {
      painted = true;
      QTimer::singleShot(0, &app, [&] { app.exit(reportMenu(menu, screenshot) ? 0 : 1); });
    }
    return false;
  });
  menu.installEventFilter(&paintWatch);

  // The panel may still be starting.
  QTimer trayWatch;
  QObject::connect(&trayWatch, &QTimer::timeout, [&] {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    trayWatch.stop();
    tray.show();
    say("shown");
  });
  trayWatch.start(std::chrono::milliseconds(50));
  QTimer::singleShot(std::chrono::minutes(2), &app, [&] {
    say("error nothing happened in time");
    app.exit(1);
  });
  return app.exec();
}
