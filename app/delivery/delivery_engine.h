#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "app/delivery/delivery_operations.h"
#include "app/delivery/identity_stage.h"
#include "app/delivery/report_queue.h"
#include "app/delivery/report_server.h"
#include "app/delivery/retry_backoff.h"
#include "app/reporting/keychain.h"
#include "app/reporting/preferences_store.h"
#include "app/reporting/reporting_flags.h"
#include "common/clock.h"
#include "common/computer_name.h"
#include "common/product_paths.h"
#include "common/random.h"

namespace vesk {

// Everything delivery reaches outside itself.
struct DeliveryDeps {
  Keychain& keychain;
  StringPreferences& preferences;
  UserFolders folders;
  ReportServer& server;
  const Clock& clock;
  RandomSource& random;
  ComputerNameSource& computerNames;
  ReportQueue::WriteFile writeFile = replaceFileAtomically;
};

// Turns reports into uploads: resolves the identity, queues the new report
// in the device's folder, uploads up to ten pending reports oldest first
// and answers every outcome with a Status. Not thread-safe: the owner runs
// one operation at a time.
class DeliveryEngine final : public DeliveryOperations {
 public:
  static constexpr std::size_t kReportsPerRun = 10;

  explicit DeliveryEngine(const DeliveryDeps& deps);

  Status deliver(const std::optional<std::string>& latestReport, std::stop_token stop) override;
  SetupState setupState() override;
  ReportResult<void> saveIdentity(const Identity& identity) override;

  const ReportQueue& queue() const { return queue_; }

 private:
  Status runWith(const Identity& identity, const std::optional<std::string>& latestReport, std::stop_token stop);
  // Nothing to go on with the next report, else the status ending the run.
  std::optional<Status> afterUploadError(const ReportError& error, const std::filesystem::path& file,
                                         const Identity& identity);

  Keychain& keychain_;
  ReportServer& server_;
  ReportingFlags flags_;
  RetryBackoff backoff_;
  ReportQueue queue_;
  IdentityStage identity_;
};

}  // namespace vesk
