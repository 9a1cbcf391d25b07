#include "app/core/email_enrollment_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/reporting/report_api_test_support.h"
#include "support/queue_executor.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRequestId = "9b2e6a2c-1d4f-4e8a-b7c3-5f0d9e8a7b6c";
constexpr const char* kDeviceId = "0F8B3A66-9C1D-4B7E-8E2A-3C5D7F9A1B2C";
const std::string kSecret(64, 'c');

// The real calls against a local server, their answers run on the test's
// thread as the main thread would.
class EmailEnrollmentWorkerTest : public ::testing::Test {
 protected:
  template <typename T>
  std::optional<ReportResult<T>> answerOnThisThread(std::optional<ReportResult<T>>& answer) {
    mainThread_.waitForPosts(++answers_);
    EXPECT_FALSE(answer) << "answered before the main thread ran it";
    EXPECT_EQ(mainThread_.runPosted(), 1u);
    return answer;
  }

  std::size_t answers_ = 0;
  test::HttpsTestServer server_;
  test::TestReporting reporting_{server_};
  test::QueueExecutor mainThread_;
  EmailEnrollmentWorker worker_{reporting_.environment, mainThread_};
};

TEST_F(EmailEnrollmentWorkerTest, StartsAndWaitsOffTheMainThread) {
  server_.setRoute("/api/v1/self-enrollment/start",
                   test::respond(202, std::string(R"({"requestId":")") + kRequestId +
                                          R"(","expiresAt":"2024-05-01T10:25:30Z","pollIntervalSeconds":5})"));
  server_.setRoute("/api/v1/self-enrollment/status", test::respond(200, R"({"status":"verified"})"));
  server_.setRoute("/api/v1/self-enrollment/complete",
                   test::respond(200, std::string(R"({"deviceId":")") + kDeviceId + R"(","deviceSecret":")" +
                                          kSecret + R"(","reportIntervalSeconds":3600})"));

  std::optional<ReportResult<report_api::PendingEnrollment>> started;
  worker_.start("ada@example.com", "Studio", {}, [&](auto result) { started = std::move(result); });
  answerOnThisThread(started);
  ASSERT_TRUE(started);
  ASSERT_TRUE(*started) << test::outcomeOf(*started);
  EXPECT_EQ((*started)->requestId, kRequestId);

  std::optional<ReportResult<Identity>> identity;
  worker_.waitForVerification(**started, {}, [&](auto result) { identity = std::move(result); });
  answerOnThisThread(identity);
  ASSERT_TRUE(identity);
  ASSERT_TRUE(*identity) << test::outcomeOf(*identity);
  EXPECT_EQ((*identity)->deviceSecret, kSecret);
  EXPECT_EQ((*identity)->reportIntervalSeconds, 3600);
}

TEST_F(EmailEnrollmentWorkerTest, AStoppedWaitEndsWithTheCancellationError) {
  std::stop_source stop;
  stop.request_stop();
  const report_api::PendingEnrollment pending{kRequestId, kSecret, test::testNow() + 300s, 5};
  std::optional<ReportResult<Identity>> identity;
  worker_.waitForVerification(pending, stop.get_token(), [&](auto result) { identity = std::move(result); });
  answerOnThisThread(identity);
  ASSERT_TRUE(identity);
  EXPECT_EQ(test::outcomeOf(*identity), test::platform(PlatformError::Kind::cancelled));
}

TEST_F(EmailEnrollmentWorkerTest, AnswersAfterTheWorkerIsGoneAreDropped) {
  auto worker = std::make_unique<EmailEnrollmentWorker>(reporting_.environment, mainThread_);
  bool answered = false;
  worker->start("ada@example.com", "Studio", {}, [&](auto) { answered = true; });
  mainThread_.waitForPosts(1);
  worker.reset();
  mainThread_.runPosted();
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace vesk
