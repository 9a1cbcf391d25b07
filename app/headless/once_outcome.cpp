#include "app/headless/once_outcome.h"

#include "app/delivery/status_messages.h"

namespace vesk {

ReportFate reportFate(std::string_view statusMessage) {
  using namespace delivery_status;
  if (statusMessage == kReportSent) return ReportFate::accepted;
  // More than one batch pending: the new report, last in the queue, goes
  // out with a later batch.
  if (statusMessage == kQueuedForRetry || statusMessage == kRateLimited || statusMessage == kSendingQueued) {
    return ReportFate::queued;
  }
  // "Some reports were rejected" cannot say whether the new one was among
  // them, and "connected" means it was not queued at all.
  return ReportFate::notDelivered;
}

int onceExitStatus(const RunState& state) {
  // A failed agent still lets delivery send the queue, but made no report.
  if (state.errorMessage || !state.webStatus) return kExitFailure;
  return reportFate(*state.webStatus) == ReportFate::notDelivered ? kExitFailure : kExitSuccess;
}

}  // namespace vesk
