#pragma once

#include <memory>

#include "app/core/email_enrollment_service.h"
#include "app/delivery/report_delivery.h"
#include "app/delivery/serial_worker.h"
#include "app/reporting/report_environment.h"

namespace vesk {

// The reporting client's e-mail enrolment on a thread of its own, each
// answer handed to the main thread's executor. Destruction stops the call
// in progress, waits for it and drops answers not yet run. `environment`
// and `mainThread` must outlive it.
class EmailEnrollmentWorker final : public EmailEnrollmentService {
 public:
  EmailEnrollmentWorker(const ReportEnvironment& environment, Executor& mainThread);

  void start(std::string email, std::string computerName, std::stop_token stop,
             Answer<report_api::PendingEnrollment> done) override;
  void waitForVerification(report_api::PendingEnrollment pending, std::stop_token stop,
                           Answer<Identity> done) override;

 private:
  template <typename T>
  void answer(Answer<T> done, ReportResult<T> result);

  const ReportEnvironment& environment_;
  Executor& mainThread_;
  // Answers check it on the main thread, where this object also dies.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  // Last, so that its thread has ended before the rest goes away.
  SerialWorker worker_;
};

}  // namespace vesk
