#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/core/updater_starter.h"
#include "app/delivery/report_delivery.h"
#include "app/qt/qt_main_thread.h"
#include "common/clock.h"
#include "common/update/http_getter.h"
#include "common/update/os_version.h"
#include "common/update/update_feed.h"

namespace vesk {

// "Check for Updates…" without blocking the main thread: the check
// (updateMessage) runs on a thread of its own and its sentence comes back
// through `mainThread`. One check at a time. Made, used and destroyed on the
// main thread; destroying it stops a check in flight and drops its sentence.
class ManualUpdateCheck {
 public:
  // `feed`, `starter` and `mainThread` must outlive this object.
  ManualUpdateCheck(std::string installedVersion, const UpdateFeed& feed, UpdaterStarter& starter,
                    Executor& mainThread);
  ~ManualUpdateCheck();
  ManualUpdateCheck(const ManualUpdateCheck&) = delete;
  ManualUpdateCheck& operator=(const ManualUpdateCheck&) = delete;

  // Starts a check and returns at once; `done` gets its sentence later, on
  // the main thread. While a check runs the call is ignored and its `done`
  // never called.
  void checkForUpdates(std::function<void(std::string)> done);
  // From the start of a check until just before its `done` is called.
  bool checking() const { return checking_; }

 private:
  void finish(const std::function<void(std::string)>& done, const std::string& sentence);

  const std::string installedVersion_;
  const UpdateFeed& feed_;
  UpdaterStarter& starter_;
  Executor& mainThread_;
  bool checking_ = false;
  // Lets a sentence still queued for the main thread see that this is gone.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  // Last, so it is stopped and joined before the rest goes.
  std::jthread worker_;
};

// The check as the application ships it: the signed feed at `feedUrl`
// verified with the key installed in the updater's folder, the running
// system's version, this platform's way to start the updater, and the
// sentence handed to the main thread's event loop.
class SystemUpdateCheck {
 public:
  // `installedVersion`: the build's product version.
  SystemUpdateCheck(std::string installedVersion, std::string feedUrl);

  void checkForUpdates(std::function<void(std::string)> done) { check_.checkForUpdates(std::move(done)); }
  bool checking() const { return check_.checking(); }

 private:
  CurlHttpGetter http_;
  SystemClock clock_;
  std::unique_ptr<OsVersionSource> system_;
  UpdateFeed feed_;
  ToolUpdaterStarter starter_;
  QtMainThreadExecutor mainThread_;
  ManualUpdateCheck check_;
};

}  // namespace vesk
