#pragma once

#include <functional>
#include <string_view>

#include "common/update/update_feed.h"
#include "common/update/update_version.h"
#include "updater/package_verification.h"
#include "updater/service_control.h"
#include "updater/updater_error.h"
#include "updater/updater_log.h"
#include "updater/updater_paths.h"
#include "updater/updater_tool_runner.h"

namespace vesk {

// The two versions of an install in progress, kept as "Install.json".
struct InstallRecord {
  std::string next;
  std::string previous;
};

std::string encodeInstallRecord(const InstallRecord& record);
// Both members must be strings; other members are ignored.
std::optional<InstallRecord> decodeInstallRecord(std::string_view json);

// Replaces the application through the system installer as a transaction on
// disk: a verified copy of the current application and a record of both
// versions exist before the installer runs, and any failure, now or found
// at the next start, puts the previous signed application back.
class InstallTransaction {
 public:
  // Called after each named step; tests use it to stop the process there.
  using StepObserver = std::function<void(std::string_view step)>;

  InstallTransaction(const UpdaterPaths& paths, UpdaterToolRunner& tools, UpdaterLog& log,
                     PackageVerifier& verifier, ServiceControl& services, StepObserver observer = {})
      : paths_(paths), tools_(tools), log_(log), verifier_(verifier), services_(services),
        observer_(std::move(observer)) {}

  UpdaterResult<void> install(const UpdateFeed& feed, const UpdateRelease& release, const UpdateVersion& version,
                              const UpdateVersion& current);
  UpdaterResult<void> restorePreviousApp();
  // Also clears a package or inspection folder a killed run left behind.
  UpdaterResult<void> recoverInterruptedInstall();

 private:
  UpdaterResult<void> installDownloaded(const UpdateFeed& feed, const UpdateRelease& release,
                                        const UpdateVersion& version, const UpdateVersion& current);
  UpdaterResult<void> removeTransaction();
  void removeStaleDownloads();
  void reached(std::string_view step) const {
    if (observer_) observer_(step);
  }

  const UpdaterPaths& paths_;
  UpdaterToolRunner& tools_;
  UpdaterLog& log_;
  PackageVerifier& verifier_;
  ServiceControl& services_;
  StepObserver observer_;
};

}  // namespace vesk
