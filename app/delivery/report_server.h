#pragma once

#include <stop_token>
#include <string_view>

#include "app/reporting/identity.h"
#include "app/reporting/report_api_error.h"
#include "app/reporting/report_environment.h"
#include "common/uuid.h"

namespace vesk {

// The two requests delivery makes to the reporting server. Behind an
// interface so the queue and back-off rules run against a fake.
class ReportServer {
 public:
  virtual ~ReportServer() = default;
  // Uploads one report's exact bytes; succeeds only when the server accepted
  // `reportId`.
  virtual ReportResult<void> sendReport(std::string_view report, const Uuid& reportId, const Identity& identity,
                                        std::stop_token stop) = 0;
  // Exchanges a deployed one-time token for a new identity.
  virtual ReportResult<Identity> enroll(std::string_view serverUrl, std::string_view token,
                                        std::string_view computerName, std::stop_token stop) = 0;
};

// The real server, reached through the reporting client.
class NetworkReportServer final : public ReportServer {
 public:
  explicit NetworkReportServer(const ReportEnvironment& environment) : environment_(environment) {}

  ReportResult<void> sendReport(std::string_view report, const Uuid& reportId, const Identity& identity,
                                std::stop_token stop) override;
  ReportResult<Identity> enroll(std::string_view serverUrl, std::string_view token, std::string_view computerName,
                                std::stop_token stop) override;

 private:
  const ReportEnvironment& environment_;
};

}  // namespace vesk
