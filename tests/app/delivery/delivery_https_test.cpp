/*
 * Repeats delivery scenarios over real HTTPS: the engine calls NetworkReportServer, which sends
 * through HttpClient to a local test server. HttpsDelivery ties these together and plays the
 * server's part, with scripted answers for uploads and a fixed route for enrolment. The tests
 * compare several views of the same run: the status returned, the requests the server recorded,
 * and the queue, Keychain and preferences left behind. Back-off takes no real time, since the
 * tests advance a fake clock.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/delivery/delivery_test_support.h"
#include "app/reporting/http_client.h"
#include "app/reporting/identity_store.h"
#include "app/reporting/report_environment.h"
#include "app/reporting/reporting_flags.h"
#include "common/digest.h"
#include "support/fake_sleeper.h"
#include "support/https_test_server.h"
#include "support/upload_signature.h"

namespace vesk {
namespace {

using std::chrono::seconds;
using test::HttpsRequest;
using test::HttpsResponse;
using test::reportBytes;
using test::uuidNumber;

constexpr const char* kReportsPath = "/api/v1/reports";
constexpr const char* kEnrollPath = "/api/v1/enroll";
constexpr const char* kToken = "3c59dc048e8850243be8079a5c74d079c4ca4238a0b923820dcc509a6f75849b";
constexpr const char* kNewToken = "c81e728d9d4c2f636f067f89cc14862cc4ca4238a0b923820dcc509a6f75849b";
constexpr const char* kEnrolledSecret = "8f1f484e7e5228380e0c00f3448a46ca70bed63106b3f8dad5e845f4fa19d248";
constexpr double kInterval = 1800;          // identity()'s
constexpr double kEnrolledInterval = 900;   // enrolledIdentity()'s

// The interval is a parameter because a device enrolled during a test gets 900 seconds, not the
// 1800 of identity().
Status atInterval(std::string message, std::optional<double> retry = std::nullopt, double interval = kInterval) {
  return {std::move(message), interval, retry, false};
}
// A device that must be set up has neither an interval nor a retry wait, so both stay empty and
// needsEnrollment is true.
Status needsSetup(std::string message) { return {std::move(message), std::nullopt, std::nullopt, true}; }

HttpsResponse respond(int status, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return {status, std::move(headers), std::move(body), HttpsResponse::Framing::contentLength, std::nullopt};
}

// Names the report by the id inside its own bytes, so the answer matches the upload. The report
// must be one that decodes, since the id is read straight from the result.
HttpsResponse acknowledgement(bool accepted, std::string_view report) {
  return respond(200, std::string(R"({"accepted":)") + (accepted ? "true" : "false") + R"(,"reportId":")" +
                          decodeReport(report)->reportId.upperText() + "\"}");
}

// The delivery engine over the real client and a local HTTPS server. The
// client shares the engine's fake clock and random source; every random
// byte is 0xFF, so each back-off wait is the top of its step.
struct HttpsDelivery {
  // The handler and answerUploads share uploadAnswers, so both hold the mutex while they touch it.
  // The handler keeps a pointer to this object, which therefore has to stay where it is.
  HttpsDelivery() {
    server.setHandler(kReportsPath, [this](const HttpsRequest& request) {
      std::lock_guard lock(mutex);
      // With no scripted answer left the upload is accepted, and the acknowledgement carries the
      // id of the very report received.
      if (uploadAnswers.empty()) return acknowledgement(true, request.body);
      auto answer = std::move(uploadAnswers.front());
      uploadAnswers.pop_front();
      return answer;
    });
  }

  // Answers for the next uploads, in order; then every upload is accepted.
  void answerUploads(std::vector<HttpsResponse> answers) {
    std::lock_guard lock(mutex);
    // Appends, so answers from an earlier call are used first.
    uploadAnswers.insert(uploadAnswers.end(), answers.begin(), answers.end());
  }

  // The device number keeps identities apart: 1 gives 0xD001, which also differs from the 0xE001
  // of enrolledIdentity(). The URL is that of this object's own server.
  Identity identity(unsigned device = 1) const {
    return {server.url(""), uuidNumber(0xD000 + device), test::kDeviceSecret, static_cast<std::int64_t>(kInterval)};
  }
  Identity enrolledIdentity() const {
    return {server.url(""), uuidNumber(0xE001), kEnrolledSecret, static_cast<std::int64_t>(kEnrolledInterval)};
  }
  // Turns an identity into the server's enrolment answer. The server URL is not part of it, so a
  // stored identity equal to `issued` also shows that the engine took the URL from the deployed
  // token.
  void answerEnrolment(const Identity& issued) {
    server.setRoute(kEnrollPath, respond(201, R"({"deviceId":")" + issued.deviceId.upperText() +
                                                  R"(","deviceSecret":")" + issued.deviceSecret +
                                                  R"(","reportIntervalSeconds":)" +
                                                  std::to_string(issued.reportIntervalSeconds) + "}"));
  }
  // ASSERT_TRUE needs a void function and returns from this helper, not from the calling test,
  // which goes on after a failure here but is already marked as failed.
  void queue(const std::vector<std::string>& reports, const Identity& owner) {
    const auto folder = delivery.queueFolder(owner);
    ASSERT_TRUE(delivery.engine.queue().createQueueFolder(folder));
    for (const auto& report : reports) ASSERT_TRUE(delivery.engine.queue().enqueue(report, folder));
  }

  // A Keychain that cannot be read and one without an identity both give no value here.
  std::optional<Identity> storedIdentity() {
    const auto loaded = loadIdentity(delivery.keychain);
    return loaded ? *loaded : std::nullopt;
  }

  // The target must match in full. The order of the server's record is kept, which the comparisons
  // of whole body lists rely on.
  std::vector<HttpsRequest> requestsTo(std::string_view path) const {
    std::vector<HttpsRequest> found;
    for (auto& request : server.requests()) {
      if (request.target == path) found.push_back(std::move(request));
    }
    return found;
  }
  std::vector<std::string> uploadedBodies() const {
    std::vector<std::string> bodies;
    for (const auto& request : requestsTo(kReportsPath)) bodies.push_back(request.body);
    return bodies;
  }
  // Every upload names `who` and carries its signature.
  void expectSignedBy(const Identity& who) const {
    // With no uploads the loop checks nothing, so callers also compare the uploaded bodies.
    for (const auto& request : requestsTo(kReportsPath)) {
      // The header carries the device id in lower case, while the enrolment answer uses upper
      // case.
      EXPECT_EQ(request.header("X-VESK-Device-ID"), who.deviceId.lowerText());
      // The expected value is worked out from the received request and this identity's secret, so
      // an upload signed with another device's secret fails here.
      EXPECT_EQ(request.header("X-VESK-Signature"), test::serverSignature(request, who.deviceSecret));
    }
  }

  // Members are built from top to bottom. The server comes first because the client needs its CA
  // file and the environment its URL.
  test::HttpsTestServer server;
  HttpClient http{HttpClient::Options{server.caFile(), {}}};
  test::TestDelivery delivery{network, 0xFF};
  // The sleeper and the environment both use the delivery's clock, so delivery has to be declared
  // above them.
  test::RecordingSleeper sleeper{delivery.clock};
  ReportEnvironment environment{http, delivery.clock, delivery.random, sleeper, server.url("/")};
  NetworkReportServer network{environment};

  std::mutex mutex;
  std::deque<HttpsResponse> uploadAnswers;
};

TEST(DeliveryHttpsTest, TwentyFivePendingReportsGoOutInThreeRunsSignedAndUnchanged) {
  HttpsDelivery https;
  https.delivery.storeTestIdentity(https.identity());
  std::vector<std::string> reports;
  // Numbers and times rise together, so the vector is already in sending order and can be compared
  // with the uploads as it stands.
  for (unsigned i = 0; i < 25; ++i) reports.push_back(reportBytes(100 + i, i));
  https.queue(reports, https.identity());

  for (const auto& run : test::twentyFiveReportRuns(kInterval)) {
    EXPECT_EQ(https.delivery.deliver(), run.status);
    EXPECT_EQ(https.requestsTo(kReportsPath).size(), run.sentSoFar);
  }
  EXPECT_EQ(https.uploadedBodies(), reports);
  https.expectSignedBy(https.identity());
  EXPECT_TRUE(https.delivery.queuedNames(https.identity()).empty());
  // One TLS handshake for 25 uploads: the client must keep its connection open between uploads and
  // also between runs.
  EXPECT_EQ(https.server.handshakeCount(), 1u);
}

// The waits are the tops of their steps, 30 and then 60. A run 20 seconds into the second wait
// saves its report and announces the 40 that remain.
TEST(DeliveryHttpsTest, ServerErrorsBackOffAndARunBeforeTheRetrySendsNothing) {
  HttpsDelivery https;
  https.delivery.storeTestIdentity(https.identity());
  https.answerUploads({respond(503), respond(503)});
  const auto first = reportBytes(1);
  EXPECT_EQ(https.delivery.deliver(first), atInterval("Reports queued for retry", 30));
  https.delivery.clock.advance(seconds{30});
  EXPECT_EQ(https.delivery.deliver(), atInterval("Reports queued for retry", 60));

  https.delivery.clock.advance(seconds{20});
  const auto second = reportBytes(2, 50);
  EXPECT_EQ(https.delivery.deliver(second), atInterval("Reports queued for retry", 40));
  EXPECT_EQ(https.server.requests().size(), 2u);
  // Both uploads carry the first report; the second report has not left the queue.
  EXPECT_EQ(https.uploadedBodies(), (std::vector<std::string>{first, first}));
  EXPECT_TRUE(https.delivery.isPending(first, https.identity()));
  EXPECT_TRUE(https.delivery.isPending(second, https.identity()));
}

TEST(DeliveryHttpsTest, ARateLimitWaitsAsAskedAndRaisesTheNextStep) {
  HttpsDelivery https;
  https.delivery.storeTestIdentity(https.identity());
  // The client must turn the Retry-After header into the wait of 120 seconds. A 429 without a wait
  // would take the ordinary back-off instead.
  https.answerUploads({respond(429, "", {{"Retry-After", "120"}}), respond(503)});
  EXPECT_EQ(https.delivery.deliver(reportBytes(1)),
            atInterval("Report limit reached. Reports queued for retry", 120));
  https.delivery.clock.advance(seconds{120});
  // The step doubles from the 120 asked for: a wait in [120, 240].
  EXPECT_EQ(https.delivery.deliver(), atInterval("Reports queued for retry", 240));
  EXPECT_EQ(https.server.requests().size(), 2u);
}

TEST(DeliveryHttpsTest, EachAnswerThenARunAtTheSameMoment) {
  const auto report = reportBytes(1);
  struct Case {
    const char* why;
    HttpsResponse answer;
    Status status;
    // Status of a second run with the clock unmoved, which shows whether the first answer left a
    // pause, a retry time or neither.
    Status nextStatus;
    // Uploads made by that second run alone.
    std::size_t nextRequests;
  };
  const Case cases[] = {
      {"401 pauses the device until it is set up again", respond(401),
       needsSetup("Web reporting paused. Set up this Mac again to continue."),
       needsSetup("Set up web reporting again to continue."), 0},
      {"404 is shown and the next run sends at once", respond(404), atInterval("Web reporting failed (HTTP 404)"),
       atInterval("Report sent to the web"), 1},
      {"an acknowledgement that does not accept the report backs off", acknowledgement(false, report),
       atInterval("Reports queued for retry", 30), atInterval("Reports queued for retry", 30), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new server and queue for each row, so that request counts start at zero and no pause is
    // left over.
    HttpsDelivery https;
    https.delivery.storeTestIdentity(https.identity());
    https.answerUploads({c.answer});
    EXPECT_EQ(https.delivery.deliver(report), c.status);
    // None of these answers is a verdict on the report itself, so it must stay queued rather than
    // be set aside.
    EXPECT_TRUE(https.delivery.isPending(report, https.identity()));
    EXPECT_EQ(https.delivery.deliver(), c.nextStatus);
    EXPECT_EQ(https.server.requests().size(), 1 + c.nextRequests);
    EXPECT_EQ(https.uploadedBodies(), std::vector<std::string>(1 + c.nextRequests, report));
  }
}

TEST(DeliveryHttpsTest, ARefusedReportIsSetAsideAndTheNextOneSent) {
  HttpsDelivery https;
  https.delivery.storeTestIdentity(https.identity());
  const auto refused = reportBytes(1);
  const auto accepted = reportBytes(2, 60);
  // The refused report is queued beforehand and has the earlier time, so it meets the scripted
  // 413. The report given to deliver then gets the default acceptance.
  https.queue({refused}, https.identity());
  https.answerUploads({respond(413)});
  EXPECT_EQ(https.delivery.deliver(accepted), atInterval("Some reports were rejected and retained locally"));
  EXPECT_EQ(https.uploadedBodies(), (std::vector<std::string>{refused, accepted}));
  EXPECT_EQ(https.delivery.markerOf(refused, https.identity()), "Server rejected the report (HTTP 413).");
  EXPECT_EQ(https.delivery.queuedNames(https.identity()),
            (std::vector<std::string>{test::TestDelivery::queuedNameOf(refused),
                                      test::TestDelivery::queuedNameOf(refused) + ".rejected"}));
}

// What can never be sent stays on this Mac: the server sees no request.
TEST(DeliveryHttpsTest, AnOversizedReportAndAQueueOfSetAsideReportsReachNoServer) {
  HttpsDelivery https;
  https.delivery.storeTestIdentity(https.identity());
  const auto folder = https.delivery.queueFolder(https.identity());
  const auto& queue = https.delivery.engine.queue();
  ASSERT_TRUE(queue.createQueueFolder(folder));
  const auto valid = reportBytes(0);
  const auto oversized = valid + std::string(kLargestReportBytes + 1 - valid.size(), ' ');
  // The oversized bytes are stored under the name the valid report would have, so markerOf(valid)
  // can find the marker.
  test::writeFile(folder / test::TestDelivery::queuedNameOf(valid), oversized);

  EXPECT_EQ(https.delivery.deliver(), atInterval("Some reports were rejected and retained locally"));
  EXPECT_EQ(https.delivery.markerOf(valid, https.identity()), "Invalid local report");

  // Fill the queue to its limit with reports set aside; a new one is refused.
  for (unsigned i = 1; i < kQueueLimit; ++i) {
    // Counting starts at 1 because the oversized report already holds one place: 1 + (kQueueLimit
    // - 1) fills the queue.
    const auto report = reportBytes(i, i);
    ASSERT_TRUE(queue.enqueue(report, folder));
    ASSERT_TRUE(queue.setAside(folder / test::TestDelivery::queuedNameOf(report), kInvalidLocalReport));
  }
  const auto newest = reportBytes(1000, 3600);
  EXPECT_EQ(https.delivery.deliver(newest), atInterval("Some reports were rejected and retained locally"));
  EXPECT_FALSE(std::filesystem::exists(folder / test::TestDelivery::queuedNameOf(newest)));
  // Covers both runs: neither the oversized report nor the refused new one led to a request.
  EXPECT_TRUE(https.server.requests().empty());
}

// The first run enrols with the token, stores the identity and uploads the report in one go. The
// second already has an identity and nothing queued, so the server records a single enrolment.
TEST(DeliveryHttpsTest, ADeployedTokenIsSpentOnceAndItsFileDeleted) {
  HttpsDelivery https;
  https.delivery.deployToken(kToken, https.server.url(""));
  https.answerEnrolment(https.enrolledIdentity());
  const auto report = reportBytes(1);
  EXPECT_EQ(https.delivery.deliver(report), atInterval("Report sent to the web", std::nullopt, kEnrolledInterval));
  EXPECT_EQ(https.delivery.deliver(), atInterval("Web reporting is connected", std::nullopt, kEnrolledInterval));

  const auto enrolments = https.requestsTo(kEnrollPath);
  ASSERT_EQ(enrolments.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(enrolments[0].body),
            (nlohmann::json{{"enrollmentToken", kToken}, {"computerName", "Office Mac"}}));
  EXPECT_EQ(https.uploadedBodies(), std::vector<std::string>{report});
  https.expectSignedBy(https.enrolledIdentity());
  EXPECT_FALSE(std::filesystem::exists(https.delivery.folders.enrollmentFile()));
  EXPECT_EQ(https.storedIdentity(), https.enrolledIdentity());
  // The preferences hold the SHA-256 digest of the token rather than the token itself, which is
  // enough to recognise it in a later run.
  EXPECT_EQ(https.delivery.preferences.string(ReportingFlags::attemptedKey), sha256Hex(kToken));
}

// Even a 503 counts as the token's one attempt. The second run sends nothing and asks for setup,
// and the token file stays, unlike after a successful enrolment.
TEST(DeliveryHttpsTest, ATokenTheServerFailsIsNotSentAgain) {
  HttpsDelivery https;
  https.delivery.deployToken(kToken, https.server.url(""));
  https.server.setRoute(kEnrollPath, respond(503));
  EXPECT_EQ(https.delivery.deliver(reportBytes(1)), needsSetup("The existing enrolment token could not be used."));
  EXPECT_EQ(https.delivery.deliver(reportBytes(2)), needsSetup("Set up web reporting again to continue."));

  EXPECT_EQ(https.server.requests().size(), 1u);
  EXPECT_EQ(https.requestsTo(kEnrollPath).size(), 1u);
  EXPECT_EQ(https.delivery.preferences.string(ReportingFlags::attemptedKey), sha256Hex(kToken));
  EXPECT_TRUE(std::filesystem::exists(https.delivery.folders.enrollmentFile()));
}

TEST(DeliveryHttpsTest, ARejectedDeviceIsReplacedThroughANewToken) {
  HttpsDelivery https;
  https.delivery.storeTestIdentity(https.identity());
  https.answerUploads({respond(401)});
  const auto refused = reportBytes(1);
  EXPECT_EQ(https.delivery.deliver(refused), needsSetup("Web reporting paused. Set up this Mac again to continue."));

  // The rejected identity is still stored at this point; the new token is what lets the next run
  // replace it without a further upload under the old one.
  https.delivery.deployToken(kNewToken, https.server.url(""));
  https.answerEnrolment(https.enrolledIdentity());
  const auto next = reportBytes(2, 60);
  EXPECT_EQ(https.delivery.deliver(next), atInterval("Report sent to the web", std::nullopt, kEnrolledInterval));

  const auto requests = https.server.requests();
  // In order: the refused upload, the enrolment and the upload under the new identity. A fourth
  // request could mean that the old report had been sent again.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].target, kEnrollPath);
  EXPECT_EQ(nlohmann::json::parse(requests[1].body).at("enrollmentToken"), kNewToken);
  EXPECT_EQ(requests[2].body, next);
  // The upload in the same run as the enrolment must already be signed with the new secret.
  EXPECT_EQ(requests[2].header("X-VESK-Signature"), serverSignature(requests[2], kEnrolledSecret));
  EXPECT_EQ(https.storedIdentity(), https.enrolledIdentity());
  // The mark of the rejected device must be gone once the new identity is in place.
  EXPECT_FALSE(https.delivery.preferences.string(ReportingFlags::authenticationKey));
  EXPECT_FALSE(std::filesystem::exists(https.delivery.folders.enrollmentFile()));
  // The old device's report stays behind in its own queue.
  EXPECT_TRUE(https.delivery.isPending(refused, https.identity()));
}

}  // namespace
}  // namespace vesk
