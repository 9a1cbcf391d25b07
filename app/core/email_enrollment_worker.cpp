/*
 * Carries each enrolment call to the worker thread and its result back to the main thread. Both
 * public methods post a job that makes one blocking call into the reporting client, and both
 * finish through the same helper, which posts the callback to the main thread's executor.
 */
#include "app/core/email_enrollment_worker.h"

#include <utility>

namespace vesk {

EmailEnrollmentWorker::EmailEnrollmentWorker(const ReportEnvironment& environment, Executor& mainThread)
    : environment_(environment), mainThread_(mainThread) {}

void EmailEnrollmentWorker::start(std::string email, std::string computerName, std::stop_token stop,
                                  Answer<report_api::PendingEnrollment> done) {
  // The lambda is mutable so that `done` can be moved out of its capture; in a const one the move
  // would copy.
  worker_.post(std::move(stop), [this, email = std::move(email), computerName = std::move(computerName),
                                 done = std::move(done)](std::stop_token token) mutable {
    answer(std::move(done), report_api::startEmailEnrollment(email, computerName, token, environment_));
  });
}

void EmailEnrollmentWorker::waitForVerification(report_api::PendingEnrollment pending, std::stop_token stop,
                                                Answer<Identity> done) {
  worker_.post(std::move(stop),
               [this, pending = std::move(pending), done = std::move(done)](std::stop_token token) mutable {
                 answer(std::move(done), report_api::waitForEmailVerification(pending, token, environment_));
               });
}

template <typename T>
void EmailEnrollmentWorker::answer(Answer<T> done, ReportResult<T> result) {
  // The posted lambda captures this weak pointer instead of `this`, because it may run after the
  // worker is destroyed. An expired pointer then means `done` is skipped.
  std::weak_ptr<char> alive = alive_;
  mainThread_.post([alive, done = std::move(done), result = std::move(result)]() mutable {
    if (!alive.expired()) done(std::move(result));
  });
}

}  // namespace vesk
