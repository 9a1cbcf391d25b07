#pragma once

#include <filesystem>
#include <functional>

#include "app/core/monitoring_app.h"
#include "app/headless/headless_windows.h"
#include "app/headless/status_printer.h"

namespace vesk {

struct HeadlessOptions {
  // One collection and delivery cycle, then exit with its outcome.
  bool once = false;
};

// The application core run with no windows: its sentences printed, setup
// only through a deployed enrolment file, and with `once` one cycle whose
// outcome is the exit status. Everything runs on the main thread.
class HeadlessSession {
 public:
  // The core's parts around the session's windows, its way to quit and its
  // watcher (MonitoringServices::appDeps in the program).
  using CoreParts = std::function<MonitoringAppDeps(AppWindows& windows, std::function<void()> quit,
                                                    std::function<void()> stateChanged)>;

  struct Deps {
    HeadlessOptions options;
    StatusPrinter& printer;
    TimerFactory& timers;
    std::filesystem::path enrollmentFile;
    CoreParts coreParts;
    // Ends the run with an exit status; called once.
    std::function<void(int)> finish;
  };

  explicit HeadlessSession(Deps deps);
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  void start() { app_.start(); }
  // SIGTERM or SIGINT: a running agent is ended, and so is the run, with
  // success.
  void stop();

  const MonitoringApp& app() const { return app_; }

 private:
  MonitoringAppDeps coreDeps();
  void stateChanged();
  void finish(int status);

  Deps deps_;
  HeadlessWindows windows_;
  AgentRunner* agent_ = nullptr;
  MonitoringApp app_;
  bool finished_ = false;
};

}  // namespace vesk
