/*
 * Passes delivery's two requests straight on to the report_api functions, adding the environment
 * this object was built with; results and errors come back unaltered.
 */
#include "app/delivery/report_server.h"

#include "app/reporting/enrollment.h"
#include "app/reporting/report_api.h"

namespace vesk {

// The environment is held by reference, so it must outlive this object.
ReportResult<void> NetworkReportServer::sendReport(std::string_view report, const Uuid& reportId,
                                                   const Identity& identity, std::stop_token stop) {
  return report_api::sendReport(report, reportId, identity, std::move(stop), environment_);
}

ReportResult<Identity> NetworkReportServer::enroll(std::string_view serverUrl, std::string_view token,
                                                   std::string_view computerName, std::stop_token stop) {
  return report_api::enroll(serverUrl, token, computerName, std::move(stop), environment_);
}

}  // namespace vesk
