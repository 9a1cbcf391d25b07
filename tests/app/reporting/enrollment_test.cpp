/*
 * Runs token and e-mail enrolment against a local HTTPS server and checks the requests, the
 * outcomes and the waits between polls. Token enrolment is one request that yields an identity.
 * E-mail enrolment starts with a request that yields a pending record; polling then asks for the
 * status and, once verified, for completion, which yields the identity. The clock, random source
 * and sleeper come from a test environment, so expiries, secrets and waits can be compared
 * exactly. Results are reduced to one comparable outcome, which lets most tests be tables.
 */
#include "app/reporting/enrollment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/reporting/report_api.h"
#include "common/iso8601.h"
#include "tests/app/reporting/report_api_test_support.h"

namespace vesk::report_api {
namespace {

using namespace std::chrono_literals;
using test::failed;
using test::kSucceeded;
using test::outcomeOf;
using test::platform;
using test::respond;
using Kind = ReportFailure::Kind;
using Decoding = PlatformError::Kind;

// The token and the device secret are both 64 lower-case hex digits. The tables below show that
// upper case or another length is refused.
constexpr const char* kToken = "3c59dc048e8850243be8079a5c74d079c4ca4238a0b923820dcc509a6f75849b";
constexpr const char* kSecret = "8f1f484e7e5228380e0c00f3448a46ca70bed63106b3f8dad5e845f4fa19d248";
constexpr const char* kDeviceId = "5C6D1F0E-2A3B-4C5D-8E9F-A0B1C2D3E4F5";
constexpr const char* kRequestId = "9b2e6a2c-1d4f-4e8a-b7c3-5f0d9e8a7b6c";
// 32 bytes 0, 1, ... 31 from the counting random source.
constexpr const char* kClientSecret = "000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0";

std::string identityAnswer(std::string_view deviceId = kDeviceId, std::string_view secret = kSecret,
                           std::string_view interval = "3600") {
  return R"({"deviceId":")" + std::string(deviceId) + R"(","deviceSecret":")" + std::string(secret) +
         R"(","reportIntervalSeconds":)" + std::string(interval) + "}";
}

// Here too the interval is unquoted, so "5.0" produces a float. The expiry is inserted as given,
// which lets rows pass text that is no date.
std::string startAnswer(std::string_view expiresAt, std::string_view interval = "5",
                        std::string_view requestId = kRequestId) {
  return R"({"requestId":")" + std::string(requestId) + R"(","expiresAt":")" + std::string(expiresAt) +
         R"(","pollIntervalSeconds":)" + std::string(interval) + "}";
}

// Comparing parsed values makes the checks independent of member order and spacing. A body that is
// not JSON throws and fails the test.
nlohmann::json bodyOf(const test::HttpsRequest& request) { return nlohmann::json::parse(request.body); }

// Members are built in the order declared and destroyed in reverse, so the test environment, which
// is given the server, goes before it.
class EnrollmentTest : public testing::Test {
 protected:
  // Builds the record a successful start would have returned, without sending that request. The
  // expiry is relative to the test clock, so it does not depend on the time of day.
  PendingEnrollment pending(std::chrono::seconds expiresIn, std::int64_t interval = 5) const {
    return {kRequestId, kClientSecret, reporting_.clock.now() + expiresIn, interval};
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> seen;
    for (const auto& request : server_.requests()) seen.push_back(request.target);
    return seen;
  }

  test::HttpsTestServer server_;
  test::Gate gate_;  // declared after the server: opened before it stops
  test::TestReporting reporting_{server_};
  // Refers into the member above and must stay declared after it.
  const ReportEnvironment& environment_ = reporting_.environment;
};

// --- token enrolment ---

TEST_F(EnrollmentTest, TokenEnrolmentPostsTokenAndNameAndMakesTheIdentity) {
  server_.setRoute("/api/v1/enroll", respond(201, identityAnswer()));
  // The body check below expects all 150 characters, so the name must be sent without being
  // shortened.
  const std::string longName(150, 'n');
  const auto identity = enroll(server_.url("/"), kToken, longName, {}, environment_);
  ASSERT_TRUE(identity) << outcomeOf(identity);
  EXPECT_EQ(*identity, (Identity{server_.url("/"), *Uuid::parse(kDeviceId), kSecret, 3600}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v1/enroll");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].header("X-VESK-Signature"));
  EXPECT_EQ(bodyOf(requests[0]), (nlohmann::json{{"enrollmentToken", kToken}, {"computerName", longName}}));
}

TEST_F(EnrollmentTest, TokenEnrolmentRefusesBadInputBeforeSending) {
  struct Case {
    const char* name;
    std::string serverUrl;
    std::string token;
    std::string computerName;
  };
  // Each row has one thing wrong. The token of 64 letters A has the right length and valid hex
  // digits, so its case alone is at fault; substr(1) drops one digit and leaves 63.
  const Case cases[] = {
      {"plain http", "http://127.0.0.1:" + std::to_string(server_.port()), kToken, "Mac"},
      {"server with a path", server_.url("/api"), kToken, "Mac"},
      {"upper-case token", server_.url(""), std::string(64, 'A'), "Mac"},
      {"63-digit token", server_.url(""), std::string(kToken).substr(1), "Mac"},
      {"empty token", server_.url(""), "", "Mac"},
      {"empty computer name", server_.url(""), kToken, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcomeOf(enroll(c.serverUrl, c.token, c.computerName, {}, environment_)),
              failed(Kind::invalidConfiguration))
        << c.name;
  }
  // Counting connections and not just requests also catches input that is checked only after
  // connecting.
  EXPECT_EQ(server_.connectionCount(), 0u);
}

// Shows the order of the checks. A status other than 201 decides first, whatever the body holds.
// Then a body that is not JSON, lacks a member or has one of the wrong type is a decoding error.
// Last, members of the right type with unacceptable values are an invalid response.
TEST_F(EnrollmentTest, TokenEnrolmentClassifiesEachAnswer) {
  struct Case {
    const char* name;
    test::HttpsResponse answer;
    test::Outcome want;
  };
  // An interval of 0 is an integer, so it decodes and is then refused as an invalid response;
  // 3600.0 is a float and already fails to decode. The largest unsigned 64-bit number fails to
  // decode too, as it does not fit a signed one. The redirect is reported as 302, not followed,
  // and a 429 without a Retry-After header counts as a wait of 60 seconds.
  const Case cases[] = {
      {"created", respond(201, identityAnswer()), kSucceeded},
      {"created, lower-case id", respond(201, identityAnswer("5c6d1f0e-2a3b-4c5d-8e9f-a0b1c2d3e4f5")), kSucceeded},
      {"created, extra members", respond(201, R"({"extra":[1],)" + identityAnswer().substr(1)), kSucceeded},
      {"200 instead of 201", respond(200, identityAnswer()), failed(ReportFailure::http(200))},
      {"bad request", respond(400), failed(ReportFailure::http(400))},
      {"redirect", respond(302, "", {{"Location", "/elsewhere"}}), failed(ReportFailure::http(302))},
      {"server error", respond(503), failed(ReportFailure::http(503))},
      {"rate limited", respond(429, "", {{"Retry-After", "30"}}), failed(ReportFailure::rateLimited(30))},
      {"rate limited, no header", respond(429), failed(ReportFailure::rateLimited(60))},
      {"upper-case secret", respond(201, identityAnswer(kDeviceId, std::string(64, 'A'))),
       failed(Kind::invalidResponse)},
      {"short secret", respond(201, identityAnswer(kDeviceId, "abc")), failed(Kind::invalidResponse)},
      {"interval 0", respond(201, identityAnswer(kDeviceId, kSecret, "0")), failed(Kind::invalidResponse)},
      {"interval -1", respond(201, identityAnswer(kDeviceId, kSecret, "-1")), failed(Kind::invalidResponse)},
      {"interval 3600.0", respond(201, identityAnswer(kDeviceId, kSecret, "3600.0")), platform(Decoding::decoding)},
      {"interval 3.6e3", respond(201, identityAnswer(kDeviceId, kSecret, "3.6e3")), platform(Decoding::decoding)},
      {"interval as text", respond(201, identityAnswer(kDeviceId, kSecret, "\"3600\"")), platform(Decoding::decoding)},
      {"interval beyond 64 bits", respond(201, identityAnswer(kDeviceId, kSecret, "18446744073709551615")),
       platform(Decoding::decoding)},
      {"device id not a UUID", respond(201, identityAnswer("device-1")), platform(Decoding::decoding)},
      {"secret missing", respond(201, R"({"deviceId":")" + std::string(kDeviceId) + R"(","reportIntervalSeconds":5})"),
       platform(Decoding::decoding)},
      {"secret as number",
       respond(201, R"({"deviceId":")" + std::string(kDeviceId) + R"(","deviceSecret":5,"reportIntervalSeconds":5})"),
       platform(Decoding::decoding)},
      {"not JSON", respond(201, "created"), platform(Decoding::decoding)},
      {"empty", respond(201), platform(Decoding::decoding)},
  };
  for (const auto& c : cases) {
    // Replaces the route of the previous row; the server itself is shared by the whole table.
    server_.setRoute("/api/v1/enroll", c.answer);
    EXPECT_EQ(outcomeOf(enroll(server_.url(""), kToken, "Mac", {}, environment_)), c.want) << c.name;
  }
}

TEST_F(EnrollmentTest, DecodingErrorsNeverQuoteTheAnswer) {
  // Broken JSON right after the secret: a parser message would quote it.
  const std::string broken = R"({"deviceSecret":")" + std::string(kSecret) + R"(" "deviceId":})";
  // The first body breaks the JSON syntax, the second is valid JSON with a string as the interval.
  // This covers both the parser's message and the one about a wrong type.
  for (const auto& body : {broken, identityAnswer(kDeviceId, kSecret, "\"x\"")}) {
    server_.setRoute("/api/v1/enroll", respond(201, body));
    const auto result = enroll(server_.url(""), kToken, "Mac", {}, environment_);
    ASSERT_EQ(outcomeOf(result), platform(Decoding::decoding));
    const auto& description = std::get<PlatformError>(result.error()).description;
    EXPECT_EQ(description.find(kSecret), std::string::npos) << description;
    // An empty description would pass the search above without proving anything.
    EXPECT_FALSE(description.empty());
  }
}

// --- starting an e-mail enrolment ---

TEST_F(EnrollmentTest, StartSendsAddressNameAndAFreshClientSecret) {
  server_.setRoute("/api/v1/self-enrollment/start", respond(202, startAnswer("2024-05-01T10:25:30Z")));
  // The name holds a non-ASCII letter and a slash, and the body check below expects both to
  // survive the JSON encoding.
  const auto started = startEmailEnrollment("a.user@example.com", "Büro / 2", {}, environment_);
  ASSERT_TRUE(started) << outcomeOf(started);
  // The answer carries no client secret. The one in the record was generated on this side, is sent
  // in the body checked below and has to be kept, because the later polls present it again.
  EXPECT_EQ(*started, (PendingEnrollment{kRequestId, kClientSecret, test::testNow() + 300s, 5}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v1/self-enrollment/start");
  EXPECT_EQ(bodyOf(requests[0]), (nlohmann::json{{"email", "a.user@example.com"},
                                                 {"computerName", "Büro / 2"},
                                                 {"clientSecret", kClientSecret}}));
}

TEST_F(EnrollmentTest, StartChecksTheAnswer) {
  // The test clock stands at 10:20:30 UTC. An expiry of 10:21:30Z is therefore 60 s ahead, and
  // 12:21:30+02:00 is the same instant.
  const auto now = test::testNow();
  struct Case {
    const char* name;
    test::HttpsResponse answer;
    test::Outcome want;
    // Compared for successful rows only, so the failing rows leave it and the interval at their
    // defaults.
    std::chrono::system_clock::time_point expiresAt{};
    std::int64_t interval = 5;
  };
  // The expiry is capped from above but not from below: 11:20:30Z is 3600 s ahead and becomes 900
  // s, while 10:00:00Z stays 1230 s in the past. Intervals from 1 to 60 are accepted, both ends
  // included. A string that is no date with a zone decodes and is then an invalid response,
  // whereas a missing expiry is a decoding error.
  const Case cases[] = {
      {"expiry a minute ahead is kept", respond(202, startAnswer("2024-05-01T10:21:30Z")), kSucceeded, now + 60s},
      {"expiry an hour ahead is cut to 900 s", respond(202, startAnswer("2024-05-01T11:20:30Z")), kSucceeded,
       now + 900s},
      {"expiry with milliseconds", respond(202, startAnswer("2024-05-01T10:21:30.250Z")), kSucceeded,
       now + 60250ms},
      {"expiry with an offset", respond(202, startAnswer("2024-05-01T12:21:30+02:00")), kSucceeded, now + 60s},
      {"expiry with fraction and offset", respond(202, startAnswer("2024-05-01T11:21:30.5+01:00")), kSucceeded,
       now + 60500ms},
      {"expiry in the past is accepted", respond(202, startAnswer("2024-05-01T10:00:00Z")), kSucceeded,
       now - 1230s},
      {"interval 1", respond(202, startAnswer("2024-05-01T10:21:30Z", "1")), kSucceeded, now + 60s, 1},
      {"interval 60", respond(202, startAnswer("2024-05-01T10:21:30Z", "60")), kSucceeded, now + 60s, 60},
      {"upper-case request id", respond(202, startAnswer("2024-05-01T10:21:30Z", "5", "9B2E6A2C-1D4F-4E8A-B7C3-5F0D9E8A7B6C")),
       kSucceeded, now + 60s},
      {"interval 0", respond(202, startAnswer("2024-05-01T10:21:30Z", "0")), failed(Kind::invalidResponse)},
      {"interval 61", respond(202, startAnswer("2024-05-01T10:21:30Z", "61")), failed(Kind::invalidResponse)},
      {"request id not a UUID", respond(202, startAnswer("2024-05-01T10:21:30Z", "5", "req-1")),
       failed(Kind::invalidResponse)},
      {"expiry not a date", respond(202, startAnswer("tomorrow")), failed(Kind::invalidResponse)},
      {"expiry without a zone", respond(202, startAnswer("2024-05-01T10:21:30")), failed(Kind::invalidResponse)},
      {"interval 5.0", respond(202, startAnswer("2024-05-01T10:21:30Z", "5.0")), platform(Decoding::decoding)},
      {"expiry missing", respond(202, R"({"requestId":")" + std::string(kRequestId) + R"(","pollIntervalSeconds":5})"),
       platform(Decoding::decoding)},
      {"request id as number", respond(202, R"({"requestId":1,"expiresAt":"2024-05-01T10:21:30Z","pollIntervalSeconds":5})"),
       platform(Decoding::decoding)},
      {"not JSON", respond(202, "accepted"), platform(Decoding::decoding)},
      {"200 instead of 202", respond(200, startAnswer("2024-05-01T10:21:30Z")), failed(ReportFailure::http(200))},
      {"bad address", respond(400), failed(ReportFailure::http(400))},
      {"rate limited", respond(429, "", {{"Retry-After", "2.5"}}), failed(ReportFailure::rateLimited(2.5))},
  };
  for (const auto& c : cases) {
    server_.setRoute("/api/v1/self-enrollment/start", c.answer);
    const auto started = startEmailEnrollment("a.user@example.com", "Mac", {}, environment_);
    EXPECT_EQ(outcomeOf(started), c.want) << c.name;
    if (started && c.want == kSucceeded) {
      EXPECT_EQ(started->expiresAt, c.expiresAt) << c.name;
      EXPECT_EQ(started->pollIntervalSeconds, c.interval) << c.name;
    }
  }
}

TEST_F(EnrollmentTest, StartSendsNothingWithoutARandomSourceOrAUsableBuiltInUrl) {
  reporting_.random.fails = true;
  EXPECT_EQ(outcomeOf(startEmailEnrollment("a@example.com", "Mac", {}, environment_)),
            failed(Kind::randomUnavailable));
  reporting_.random.fails = false;
  // Same clock, random source and sleeper, but a built-in address without TLS. It uses the real
  // server's port, so a request sent by mistake would show in the connection count.
  const ReportEnvironment plainHttp{reporting_.http, reporting_.clock, reporting_.random, reporting_.sleeper,
                                    "http://127.0.0.1:" + std::to_string(server_.port()) + "/"};
  EXPECT_EQ(outcomeOf(startEmailEnrollment("a@example.com", "Mac", {}, plainHttp)), failed(Kind::invalidConfiguration));
  // The record still has 300 s to run, so the failure comes from the address and not from the
  // expiry.
  EXPECT_EQ(outcomeOf(waitForEmailVerification(pending(300s), {}, plainHttp)), failed(Kind::invalidConfiguration));
  EXPECT_EQ(server_.connectionCount(), 0u);
}

// --- polling ---

TEST_F(EnrollmentTest, OnePollClassifiesStatusAndCompleteAnswers) {
  const std::string verified = R"({"status":"verified"})";
  struct Case {
    const char* name;
    test::HttpsResponse status;
    test::HttpsResponse complete;
    test::Outcome want;
    // Tells apart the two kinds of success: an identity, or an empty optional that means "not yet,
    // poll again".
    bool identity;
    std::size_t requests;
  };
  // A 202 from either endpoint means not yet, and a 410 from either means expired. Where the
  // status answer must end the poll, the completion route holds a 500, which would change the
  // outcome if it were asked. Completion succeeds with 200; a 201, which token enrolment requires,
  // is an error here.
  const Case cases[] = {
      {"still pending", respond(202), respond(500), kSucceeded, false, 1},
      {"verified and completed", respond(200, verified), respond(200, identityAnswer()), kSucceeded, true, 2},
      {"verified, complete pending", respond(200, verified), respond(202), kSucceeded, false, 2},
      {"verified, extra members", respond(200, R"({"status":"verified","at":1})"), respond(200, identityAnswer()),
       kSucceeded, true, 2},
      {"200 with pending", respond(200, R"({"status":"pending"})"), respond(500), failed(Kind::invalidResponse), false, 1},
      {"200 with Verified", respond(200, R"({"status":"Verified"})"), respond(500), failed(Kind::invalidResponse), false,
       1},
      {"200 without status", respond(200, "{}"), respond(500), platform(Decoding::decoding), false, 1},
      {"status expired", respond(410), respond(500), failed(Kind::enrollmentExpired), false, 1},
      {"status 404", respond(404), respond(500), failed(ReportFailure::http(404)), false, 1},
      {"status 503", respond(503), respond(500), failed(ReportFailure::http(503)), false, 1},
      {"complete expired", respond(200, verified), respond(410), failed(Kind::enrollmentExpired), false, 2},
      {"complete 201", respond(200, verified), respond(201, identityAnswer()), failed(ReportFailure::http(201)), false, 2},
      {"complete bad secret", respond(200, verified), respond(200, identityAnswer(kDeviceId, "x")),
       failed(Kind::invalidResponse), false, 2},
      {"complete not JSON", respond(200, verified), respond(200, "done"), platform(Decoding::decoding), false, 2},
  };
  // Its values are no real id or secret: a single poll sends the text it is given unchanged to
  // both endpoints, and the check at the end compares it byte for byte.
  const std::string proof = R"({"clientSecret":"s","requestId":"r"})";
  for (const auto& c : cases) {
    // A server of its own for each row, so the request count starts from zero.
    test::HttpsTestServer server;
    test::TestReporting reporting(server);
    server.setRoute("/api/v1/self-enrollment/status", c.status);
    server.setRoute("/api/v1/self-enrollment/complete", c.complete);
    const auto polled = pollEmailVerification(server.url("/"), proof, {}, reporting.environment);
    EXPECT_EQ(outcomeOf(polled), c.want) << c.name;
    if (polled) {
      EXPECT_EQ(polled->has_value(), c.identity) << c.name;
      if (*polled) {
        EXPECT_EQ(**polled, (Identity{server.url("/"), *Uuid::parse(kDeviceId), kSecret, 3600})) << c.name;
      }
    }
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), c.requests) << c.name;
    for (const auto& request : requests) EXPECT_EQ(request.body, proof) << c.name;
  }
}

// --- waiting ---

// Answers "self-enrollment/status" from a list, the last one repeating.
void scriptStatus(test::HttpsTestServer& server, std::vector<test::HttpsResponse> answers) {
  // The lambda's captures are const, so the position lives behind a pointer. Copies of the handler
  // share it and continue the same list.
  auto next = std::make_shared<std::size_t>(0);
  server.setHandler("/api/v1/self-enrollment/status",
                    [answers = std::move(answers), next](const test::HttpsRequest&) {
                      // With four answers, requests 1 to 4 take indexes 0 to 3 and later ones stay
                      // at 3. The list must not be empty, or size() - 1 would wrap around.
                      const auto index = std::min(*next, answers.size() - 1);
                      ++*next;
                      return answers[index];
                    });
}

// Converts to nanoseconds, the unit in which the sleeper's waits are compared.
std::vector<std::chrono::nanoseconds> seconds(std::initializer_list<std::int64_t> values) {
  std::vector<std::chrono::nanoseconds> waits;
  for (const auto value : values) waits.push_back(std::chrono::seconds(value));
  return waits;
}

TEST_F(EnrollmentTest, WaitBacksOffWhileTheServerIsBusyThenReturnsTheIdentity) {
  scriptStatus(server_, {respond(503), respond(503), respond(202), respond(200, R"({"status":"verified"})")});
  server_.setRoute("/api/v1/self-enrollment/complete", respond(200, identityAnswer()));
  const auto identity = waitForEmailVerification(pending(900s), {}, environment_);
  ASSERT_TRUE(identity) << outcomeOf(identity);
  EXPECT_EQ(*identity, (Identity{server_.url("/"), *Uuid::parse(kDeviceId), kSecret, 3600}));
  // The first wait comes before the first poll. Each 503 stretches the next wait to 15 s, the 202
  // brings it back to 5 s, and completion follows the verified status without a further wait. That
  // makes four status requests and one completion.
  EXPECT_EQ(reporting_.sleeper.waits, seconds({5, 15, 15, 5}));

  const std::string proof = nlohmann::json{{"requestId", kRequestId}, {"clientSecret", kClientSecret}}.dump();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json::parse(proof));
  // Stricter than the line above: the bytes must be identical too, for the completion request as
  // well.
  for (const auto& request : requests) EXPECT_EQ(request.body, requests[0].body);
  EXPECT_EQ(requests.back().target, "/api/v1/self-enrollment/complete");
}

TEST_F(EnrollmentTest, WaitEndsEachWayAndNeverSleepsBeyondTheExpiry) {
  struct Case {
    const char* name;
    std::vector<test::HttpsResponse> status;
    std::chrono::seconds expiresIn;
    std::int64_t interval;
    test::Outcome want;
    std::vector<std::chrono::nanoseconds> waits;
    std::size_t polls;
  };
  // With 12 s left, the waits are 5 and 5 with a poll after each, then 2, cut to the time
  // remaining; the record has now expired, so no third poll is sent. After a busy answer the wait
  // is the larger of 15 s and the interval: 40 s gives 5, 15, 15 and a final 5, but an interval of
  // 20 stays 20. Five of those reach 100 s exactly, and since that counts as expired, four polls
  // are made.
  const Case cases[] = {
      {"already expired: no wait, no poll", {respond(202)}, 0s, 5, failed(Kind::enrollmentExpired), {}, 0},
      {"pending until the expiry", {respond(202)}, 12s, 5, failed(Kind::enrollmentExpired), seconds({5, 5, 2}), 2},
      {"busy until the expiry", {respond(429)}, 40s, 5, failed(Kind::enrollmentExpired), seconds({5, 15, 15, 5}), 3},
      {"slow interval is the poll interval above 15 s", {respond(500)}, 100s, 20, failed(Kind::enrollmentExpired),
       seconds({20, 20, 20, 20, 20}), 4},
      {"expired by the server", {respond(202), respond(410)}, 900s, 5, failed(Kind::enrollmentExpired),
       seconds({5, 5}), 2},
      {"refused", {respond(400)}, 900s, 5, failed(ReportFailure::http(400)), seconds({5}), 1},
      {"200 that is not verified", {respond(200, R"({"status":"pending"})")}, 900s, 5, failed(Kind::invalidResponse),
       seconds({5}), 1},
      {"undecodable status", {respond(200, "[]")}, 900s, 5, platform(Decoding::decoding), seconds({5}), 1},
  };
  for (const auto& c : cases) {
    test::HttpsTestServer server;
    test::TestReporting reporting(server);
    scriptStatus(server, c.status);
    // Counted from this row's own clock, which belongs to the environment the wait is given.
    const PendingEnrollment waiting{kRequestId, kClientSecret, reporting.clock.now() + c.expiresIn, c.interval};
    EXPECT_EQ(outcomeOf(waitForEmailVerification(waiting, {}, reporting.environment)), c.want) << c.name;
    EXPECT_EQ(reporting.sleeper.waits, c.waits) << c.name;
    // No row reaches a verified status, so every request is a status poll.
    EXPECT_EQ(server.requests().size(), c.polls) << c.name;
  }
}

TEST_F(EnrollmentTest, WaitRetriesTransportErrorsLikeABusyServer) {
  // With the server stopped no poll can get an answer. The waits expected below match those of the
  // row that answers 429 for 40 s.
  server_.stop();
  EXPECT_EQ(outcomeOf(waitForEmailVerification(pending(40s), {}, environment_)), failed(Kind::enrollmentExpired));
  EXPECT_EQ(reporting_.sleeper.waits, seconds({5, 15, 15, 5}));
}

TEST_F(EnrollmentTest, CancellingEndsASleepInProgress) {
  scriptStatus(server_, {respond(202)});
  reporting_.sleeper.holdsUntilStopped = true;
  std::stop_source stop;
  // Declared after the stop source it uses, so the thread is joined before that source goes.
  std::jthread canceller([&] {
    // Waits for the sleep to begin, so that the stop request interrupts it and does not arrive
    // before it.
    reporting_.sleeper.waitUntilSleeping();
    stop.request_stop();
  });
  const auto result = waitForEmailVerification(pending(900s, 60), stop.get_token(), environment_);
  EXPECT_EQ(outcomeOf(result), platform(PlatformError::Kind::cancelled));
  // The sleeper records the wait that was asked for, although it was cut short. No poll may follow
  // it.
  EXPECT_EQ(reporting_.sleeper.waits, seconds({60}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(EnrollmentTest, CancellingEndsAPollInFlight) {
  // The answer is held back at the gate, so the wait can end only through the stop request.
  server_.setHandler("/api/v1/self-enrollment/status", test::heldAt(gate_, respond(202)));
  std::stop_source stop;
  std::jthread canceller([&] {
    // Stops once the poll has reached the server, so the cancellation meets a request in flight
    // and not the sleep before it.
    if (gate_.waitForArrivals(1)) stop.request_stop();
  });
  const auto result = waitForEmailVerification(pending(900s), stop.get_token(), environment_);
  EXPECT_EQ(outcomeOf(result), platform(PlatformError::Kind::cancelled));
  EXPECT_EQ(reporting_.sleeper.waits, seconds({5}));
  // Unlike a transport error, a cancelled poll is not retried: one wait and one request remain.
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace vesk::report_api
