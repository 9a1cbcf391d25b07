/*
 * Sends reports with sendReport to a local HTTPS server and checks both directions: the signed
 * request that arrives and the outcome made from the answer. A test sets the answer for the route,
 * uploads through the fixture, then looks at the result and at the requests or counters the server
 * recorded. The fake clock and the counting random source make timestamp and nonce exact.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/reporting/report_api.h"
#include "support/upload_signature.h"
#include "tests/app/reporting/report_api_test_support.h"

namespace vesk::report_api {
namespace {

using test::failed;
using test::kSucceeded;
using test::outcomeOf;
using test::platform;
using test::respond;
using Kind = ReportFailure::Kind;

// Signing needs 64 lower-case hex digits; NothingIsSentWhenTheUploadCannotBeSigned covers a secret
// in upper case and one that is too short.
constexpr const char* kSecret = "8f1f484e7e5228380e0c00f3448a46ca70bed63106b3f8dad5e845f4fa19d248";
// Upper case on purpose: the device header must carry the same id in lower case.
constexpr const char* kDeviceId = "5C6D1F0E-2A3B-4C5D-8E9F-A0B1C2D3E4F5";
constexpr const char* kReportId = "0A1B2C3D-4E5F-4A6B-9C7D-8E9FA0B1C2D3";
// Report bytes as the agent writes them: pretty-printed, escaped slashes,
// UTF-8; they must arrive unchanged.
constexpr const char* kReport =
    "{\n  \"checks\" : [\n\n  ],\n  \"collectedAt\" : \"2024-05-01T10:20:30Z\",\n"
    "  \"computerName\" : \"K\xc3\xbc\x63he \\/ 2\",\n"
    "  \"reportId\" : \"0A1B2C3D-4E5F-4A6B-9C7D-8E9FA0B1C2D3\",\n  \"schemaVersion\" : 1\n}";

// Computed from the request as it arrived and the shared secret, so no signature has to be written
// down as a constant.
std::string expectedSignature(const test::HttpsRequest& request) { return test::serverSignature(request, kSecret); }

// The id goes in without JSON escaping, so it must not hold quotes or backslashes.
std::string acknowledgement(bool accepted, std::string_view reportId) {
  return "{\"accepted\":" + std::string(accepted ? "true" : "false") + ",\"reportId\":\"" + std::string(reportId) + "\"}";
}

class ReportUploadTest : public testing::Test {
 protected:
  Identity identity(std::string serverUrl) const {
    return Identity{std::move(serverUrl), *Uuid::parse(kDeviceId), kSecret, 3600};
  }
  ReportResult<void> upload(const Identity& who) {
    // The empty braces are a stop token without a source, so these uploads cannot be cancelled.
    return sendReport(kReport, *Uuid::parse(kReportId), who, {}, reporting_.environment);
  }
  ReportResult<void> upload() { return upload(identity(server_.url(""))); }

  // Must stay above reporting_, which reads the server's CA file and address when it is
  // constructed. In reverse order, the client is then destroyed before the server.
  test::HttpsTestServer server_;
  test::TestReporting reporting_{server_};
};

TEST_F(ReportUploadTest, SendsTheReportBytesSignedWithTheFourHeaders) {
  server_.setRoute("/api/v1/reports", respond(200, acknowledgement(true, kReportId)));
  ASSERT_EQ(outcomeOf(upload()), kSucceeded);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests.front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/v1/reports");
  EXPECT_EQ(request.body, kReport);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("X-VESK-Device-ID"), "5c6d1f0e-2a3b-4c5d-8e9f-a0b1c2d3e4f5");
  // This is testNow() in Unix seconds: 19844 days of 86400 seconds, plus 37230 seconds for
  // 10:20:30.
  EXPECT_EQ(request.header("X-VESK-Timestamp"), "1714558830");
  // The counting random source gives bytes 0 to 15.
  EXPECT_EQ(request.header("X-VESK-Nonce"), "000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(request.header("X-VESK-Signature"), expectedSignature(request));
}

TEST_F(ReportUploadTest, EveryUploadHasAFreshNonceFromTheSystemRandomSource) {
  server_.setRoute("/api/v1/reports", respond(200, acknowledgement(true, kReportId)));
  SystemRandom random;
  ReportEnvironment environment = reporting_.environment;
  // Only the random source differs from the fixture's environment. The fixture's source starts
  // again at byte 0 on each fill and would repeat the nonce. The last member stays empty, and the
  // uploads still arrive because their address comes from the identity.
  const ReportEnvironment withSystemRandom{environment.http, environment.clock, random, environment.sleeper, {}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(outcomeOf(sendReport(kReport, *Uuid::parse(kReportId), identity(server_.url("")), {}, withSystemRandom)),
              kSucceeded);
  }
  std::set<std::string> nonces;
  for (const auto& request : server_.requests()) {
    // A missing header becomes an empty string and fails the length check: 16 bytes as hex make 32
    // digits.
    const auto nonce = request.header("X-VESK-Nonce").value_or("");
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos) << nonce;
    EXPECT_EQ(request.header("X-VESK-Signature"), expectedSignature(request));
    nonces.insert(nonce);
  }
  // The set drops duplicates, so three entries mean that no nonce was repeated.
  EXPECT_EQ(nonces.size(), 3u);
}

TEST_F(ReportUploadTest, BasesWithAndWithoutTheRootPathReachTheSameEndpoint) {
  server_.setRoute("/api/v1/reports", respond(200, acknowledgement(true, kReportId)));
  const std::string hostAndPort = "127.0.0.1:" + std::to_string(server_.port());
  for (const std::string& base : {"https://" + hostAndPort, "https://" + hostAndPort + "/", "HTTPS://" + hostAndPort}) {
    EXPECT_EQ(outcomeOf(upload(identity(base))), kSucceeded) << base;
  }
  // A base that ends in a slash must not lead to //api/v1/reports. This loop would also pass with
  // no requests at all, so the count after it is needed.
  for (const auto& request : server_.requests()) EXPECT_EQ(request.target, "/api/v1/reports");
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(ReportUploadTest, ClassifiesEachAnswer) {
  struct Case {
    const char* name;
    test::HttpsResponse answer;
    test::Outcome want;
  };
  // The same id as kReportId in the other case. It must match, because ids are compared as UUIDs
  // and not as text.
  const std::string lowerId = "0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3";
  // With status 200 the body decides: a missing member, a wrong type or an id that is no UUID is a
  // decoding error, while a readable answer that declines or names another report is
  // invalidResponse. Any other status in the table is a failure by itself, so 201 fails even with
  // a good acknowledgement, and 302 is reported and not followed. For 429 the wait is Retry-After
  // in seconds, 120 in the example, or 60 if the header is missing or holds a date.
  const Case cases[] = {
      {"accepted", respond(200, acknowledgement(true, kReportId)), kSucceeded},
      {"accepted, id in lower case", respond(200, acknowledgement(true, lowerId)), kSucceeded},
      {"accepted, extra members", respond(200, R"({"accepted":true,"reportId":")" + lowerId + R"(","queued":3})"),
       kSucceeded},
      {"not accepted", respond(200, acknowledgement(false, kReportId)), failed(Kind::invalidResponse)},
      {"another report", respond(200, acknowledgement(true, "0A1B2C3D-4E5F-4A6B-9C7D-8E9FA0B1C2D4")),
       failed(Kind::invalidResponse)},
      {"not JSON", respond(200, "<html>ok</html>"), platform(PlatformError::Kind::decoding)},
      {"empty body", respond(200), platform(PlatformError::Kind::decoding)},
      {"JSON array", respond(200, "[true]"), platform(PlatformError::Kind::decoding)},
      {"accepted missing", respond(200, R"({"reportId":")" + lowerId + "\"}"), platform(PlatformError::Kind::decoding)},
      {"reportId missing", respond(200, R"({"accepted":true})"), platform(PlatformError::Kind::decoding)},
      {"accepted as text", respond(200, R"({"accepted":"true","reportId":")" + lowerId + "\"}"),
       platform(PlatformError::Kind::decoding)},
      {"accepted as 1", respond(200, R"({"accepted":1,"reportId":")" + lowerId + "\"}"),
       platform(PlatformError::Kind::decoding)},
      {"reportId not a UUID", respond(200, acknowledgement(true, "report-1")), platform(PlatformError::Kind::decoding)},
      {"created", respond(201, acknowledgement(true, kReportId)), failed(ReportFailure::http(201))},
      {"no content", respond(204), failed(ReportFailure::http(204))},
      {"redirect", respond(302, "", {{"Location", "https://127.0.0.1:1/api/v1/reports"}}),
       failed(ReportFailure::http(302))},
      {"unauthorised", respond(401), failed(ReportFailure::http(401))},
      {"server error", respond(500), failed(ReportFailure::http(500))},
      {"rate limited", respond(429, "", {{"Retry-After", "120"}}), failed(ReportFailure::rateLimited(120))},
      {"rate limited, no header", respond(429), failed(ReportFailure::rateLimited(60))},
      {"rate limited, date", respond(429, "", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
       failed(ReportFailure::rateLimited(60))},
  };
  for (const auto& c : cases) {
    server_.setRoute("/api/v1/reports", c.answer);
    EXPECT_EQ(outcomeOf(upload()), c.want) << c.name;
  }
}

TEST_F(ReportUploadTest, NothingIsSentWhenTheUploadCannotBeSigned) {
  struct Case {
    const char* name;
    Identity who;
    bool randomFails;
    test::Outcome want;
  };
  // Each row spoils one thing. The upper-case secret has the right length, and the short one has
  // valid digits but only 62 of them.
  const Case cases[] = {
      {"plain http server", identity("http://127.0.0.1:" + std::to_string(server_.port())), false,
       failed(Kind::invalidConfiguration)},
      {"server with a path", identity(server_.url("/api")), false, failed(Kind::invalidConfiguration)},
      {"upper-case secret", {server_.url(""), *Uuid::parse(kDeviceId), std::string(64, 'A'), 3600}, false,
       failed(Kind::invalidConfiguration)},
      {"short secret", {server_.url(""), *Uuid::parse(kDeviceId), std::string(62, 'a'), 3600}, false,
       failed(Kind::invalidConfiguration)},
      {"random source fails", identity(server_.url("")), true, failed(Kind::randomUnavailable)},
  };
  for (const auto& c : cases) {
    // Set in every round, so a failing source does not carry over into another case.
    reporting_.random.fails = c.randomFails;
    EXPECT_EQ(outcomeOf(upload(c.who)), c.want) << c.name;
  }
  // Counts connections and not requests, so the refusal must come before the client even connects.
  // The plain http row uses the same port, so an attempt there would count too.
  EXPECT_EQ(server_.connectionCount(), 0u);
}

TEST_F(ReportUploadTest, TenUploadsCostOneHandshake) {
  server_.setRoute("/api/v1/reports", respond(200, acknowledgement(true, kReportId)));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(outcomeOf(upload()), kSucceeded) << i;
  EXPECT_EQ(server_.requests().size(), 10u);
  // The uploads share the one HttpClient in reporting_, which keeps its connection open between
  // calls. A new client or connection for each upload would make this ten.
  EXPECT_EQ(server_.handshakeCount(), 1u);
}

TEST_F(ReportUploadTest, CancelledUploadEndsWithTheCancellationError) {
  server_.setRoute("/api/v1/reports", respond(200, acknowledgement(true, kReportId)));
  std::stop_source stop;
  // Stopping before the call makes the result independent of timing. The route would have answered
  // with success, so only the stop request can explain the error.
  stop.request_stop();
  EXPECT_EQ(outcomeOf(sendReport(kReport, *Uuid::parse(kReportId), identity(server_.url("")), stop.get_token(),
                                 reporting_.environment)),
            platform(PlatformError::Kind::cancelled));
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace vesk::report_api
