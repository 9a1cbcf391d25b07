#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "app/reporting/enrollment.h"
#include "app/reporting/identity.h"
#include "app/reporting/report_api_error.h"

namespace vesk {

// E-mail enrolment's two network calls as the application's main thread
// makes them: each runs elsewhere and its answer comes back later on the
// main thread. A stopped call ends promptly with the platform's
// cancellation error.
class EmailEnrollmentService {
 public:
  template <typename T>
  using Answer = std::function<void(ReportResult<T>)>;

  virtual ~EmailEnrollmentService() = default;
  // Asks the server to mail a confirmation link to `email`.
  virtual void start(std::string email, std::string computerName, std::stop_token stop,
                     Answer<report_api::PendingEnrollment> done) = 0;
  // Waits until the link is confirmed and the server hands out the identity.
  virtual void waitForVerification(report_api::PendingEnrollment pending, std::stop_token stop,
                                   Answer<Identity> done) = 0;
};

}  // namespace vesk
