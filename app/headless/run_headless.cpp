#include "app/headless/run_headless.h"

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

#include "app/app_deps.h"
#include "app/headless/stop_signals.h"
#include "app/monitoring_services.h"
#include "app/qt/qt_timers.h"
#include "app/reporting/keychain.h"

namespace vesk {

int runHeadless(const HeadlessOptions& options, const HeadlessSetup& setup, std::ostream& out) {
  // First, so that a stop asked for while the parts are built is not lost:
  // it is handled in the event loop, when the session exists.
  HeadlessSession* session = nullptr;
  StopSignals stopSignals([&session] { session->stop(); });

  AppDeps deps(setup.http);
  // A server has no Secret Service: the identity then lives in a file.
  const auto keychain = makeHeadlessKeychain(setup.folders);
  MonitoringServices services(deps, *keychain, ServiceLocations{.folders = setup.folders, .agent = setup.agent});
  QtTimerFactory timers;
  StatusPrinter printer(out);
  HeadlessSession running(HeadlessSession::Deps{
      .options = options,
      .printer = printer,
      .timers = timers,
      .enrollmentFile = setup.folders.enrollmentFile(),
      .coreParts = [&services](AppWindows& windows, std::function<void()> quit,
                               std::function<void()> stateChanged) {
        return services.appDeps(windows, std::move(quit), std::move(stateChanged));
      },
      .finish = [](int status) { QCoreApplication::exit(status); }});
  session = &running;

  // From inside the event loop, so that an early end is not lost before it runs.
  QTimer::singleShot(0, [&running] { running.start(); });
  return QCoreApplication::exec();
}

}  // namespace vesk
