#include "app/reporting/report_environment.h"

#include "common/build_settings.h"

namespace vesk {

const ReportEnvironment& ReportEnvironment::system() {
  // Never destroyed, like the shared client: requests may still run on
  // other threads at exit.
  static const ReportEnvironment* const environment = new ReportEnvironment{
      HttpClient::shared(), *new SystemClock, *new SystemRandom, *new SteadySleeper, build::kReportingUrl};
  return *environment;
}

}  // namespace vesk
