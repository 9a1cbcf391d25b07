/*
 * Builds the Qt application, the dependencies and the desktop application as locals, then runs the
 * event loop until the quit callback ends it.
 */
#include "app/desktop/desktop_mode.h"

#include <QApplication>

#include "app/app_deps.h"
#include "app/desktop/desktop_application.h"
#include "app/qt/qprocess_agent_runner.h"
#include "common/product_paths.h"

namespace vesk {

int runDesktop(int argc, char** argv) {
  QApplication qtApplication(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VeskMonitoring"));
  // The application lives in the panel; closing its windows never ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  AppDeps deps;
  // The order of these locals matters: `application` refers to `deps` and needs the QApplication,
  // and being last it is destroyed first.
  DesktopApplication application(deps,
                                 {.folders = currentUserFolders(), .agent = QProcessAgentRunner::defaultAgentPath()},
                                 [] { QCoreApplication::quit(); });
  application.start();
  return QApplication::exec();
}

}  // namespace vesk
