// The desktop application as the program wires it, for a computer that is
// set up: the identity is in the keyring the session bus names and the
// benchmark's own server takes the reports. The one difference from the
// real program is that it trusts that server's test CA.
//
// Usage: connected_desktop <CA file> <reporting URL> <agent>
#include <QApplication>

#include <cstdio>

#include "app/app_deps.h"
#include "app/desktop/desktop_application.h"
#include "common/product_paths.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: connected_desktop <CA file> <reporting URL> <agent>\n");
    return 2;
  }
  QApplication qtApplication(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VeskMonitoring"));
  QApplication::setQuitOnLastWindowClosed(false);
  auto settings = vesk::AppDeps::builtInSettings();
  settings.reportingUrl = argv[2];
  vesk::AppDeps deps({.caFileForTesting = argv[1], .limits = {}}, settings);
  vesk::DesktopApplication application(deps, {.folders = vesk::currentUserFolders(), .agent = argv[3]},
                                       [] { QCoreApplication::quit(); });
  application.start();
  return QApplication::exec();
}
