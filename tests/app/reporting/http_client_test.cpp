/*
 * Drives HttpClient against a local HTTPS server and checks both what reaches the wire and how the
 * outcome is reported. A test sets a route or handler on the server, posts with a client that
 * trusts the server's CA, then looks at the answer and at the server's record of requests,
 * handshakes and connections. Errors are compared through outcomeOf, which pins their kind:
 * failed(...) for a ReportFailure, platform(...) for a PlatformError. Time limits and cancellation
 * use a handler held at a gate, so that the request stays in flight until a limit or a stop ends
 * it.
 */
#include "app/reporting/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/text.h"
#include "support/scoped_environment.h"
#include "tests/app/reporting/report_api_test_support.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::failed;
using test::outcomeOf;
using test::platform;
using test::respond;
using Framing = test::HttpsResponse::Framing;

constexpr std::size_t kMiB = 1024 * 1024;

class HttpClientTest : public testing::Test {
 protected:
  // Lets a test change the limits and still trust the server's certificate; without an argument
  // the default limits apply.
  HttpClient::Options trustingTestCa(HttpClient::Limits limits = {}) { return {server_.caFile(), limits}; }

  // Answers only once the test ends.
  void addSilentRoute(const std::string& path) { server_.setHandler(path, test::heldAt(gate_, respond(200))); }

  test::HttpsTestServer server_;
  test::Gate gate_;  // declared after the server: opened before it stops
  // Must come after server_, because trustingTestCa reads the server's CA file and members are
  // built in declaration order. Destruction runs in reverse, so the client goes first.
  HttpClient client_{trustingTestCa()};
};

TEST_F(HttpClientTest, ClientWithShippedSettingsTrustsTheSystemStoreOnly) {
  server_.setRoute("/x", respond(200));
  HttpClient shipped;
  // The test CA is not in the system store, so the handshake fails.
  EXPECT_EQ(outcomeOf(shipped.post(server_.url("/x"), "{}", {})), platform(PlatformError::Kind::transport));
  // A client sees the certificate only after it has connected, so the proof that nothing was sent
  // is the empty request list, not a connection count of zero.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpClientTest, SendsOnePostWithJsonContentTypeAndTheGivenHeaders) {
  server_.setRoute("/in", respond(200, "answer", {{"X-Answer", "yes"}}));
  // The length 17 covers 12 bytes of JSON, one zero byte and the 4 of "tail". Without it the
  // string would end at the zero byte, and a client that cut the body there would still pass.
  const std::string body("{\"a\":\"b\\/c\"}\0tail", 17);
  // Header names match in any letter case: the later x-one takes the place of X-One, and
  // content-type overrides the JSON default.
  const auto answer = client_.post(server_.url("/in"), body,
                                   {{"X-One", "1"}, {"X-Two", "2"}, {"x-one", "replaced"}, {"content-type", "text/x"}});
  ASSERT_TRUE(answer) << outcomeOf(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "answer");
  EXPECT_EQ(answer->header("x-answer"), "yes");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests.front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/in");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.header("X-One"), "replaced");
  EXPECT_EQ(request.header("X-Two"), "2");
  EXPECT_EQ(request.header("Content-Type"), "text/x");
  // Counts in the full header list, since header() gives one value and would not show that a name
  // was sent twice.
  const auto count = [&](std::string_view name) {
    return std::count_if(request.headers.begin(), request.headers.end(),
                         [&](const auto& h) { return equalsIgnoringAsciiCase(h.first, name); });
  };
  EXPECT_EQ(count("x-one"), 1);
  EXPECT_EQ(count("content-type"), 1);
  EXPECT_EQ(count("expect"), 0);
  EXPECT_EQ(count("cookie"), 0);
  EXPECT_EQ(count("authorization"), 0);
}

TEST_F(HttpClientTest, DefaultContentTypeIsJson) {
  server_.setRoute("/in", respond(204));
  // Both bodies are empty here: a 204 carries none, and the empty request must still name its
  // content type.
  ASSERT_TRUE(client_.post(server_.url("/in"), "", {}));
  EXPECT_EQ(server_.requests().at(0).header("Content-Type"), "application/json");
  EXPECT_EQ(server_.requests().at(0).body, "");
}

TEST_F(HttpClientTest, RedirectIsTheAnswerAndIsNeverFollowed) {
  server_.setRoute("/target", respond(200, "followed"));
  // A client that follows 307 or 308 repeats the POST, while after the others it commonly switches
  // to GET, so both habits are covered.
  for (const int status : {301, 302, 303, 307, 308}) {
    // The cookie comes with each answer, so from the second round on the client has been given one
    // that it could send back.
    server_.setRoute("/moved", respond(status, "moved", {{"Location", server_.url("/target")}, {"Set-Cookie", "a=b"}}));
    const auto answer = client_.post(server_.url("/moved"), "{}", {});
    ASSERT_TRUE(answer) << status;
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(answer->body, "moved");
  }
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.target, "/moved");
    EXPECT_FALSE(request.header("Cookie")) << "a cookie from an answer was sent back";
  }
  // Five statuses make five requests; a followed redirect would add another.
  EXPECT_EQ(server_.requests().size(), 5u);
}

// The limit is inclusive: 1048576 bytes pass and 1048577 do not. A Content-Length announces the
// size beforehand, but chunked and close-delimited bodies do not, so the client has to count the
// bytes as they arrive.
TEST_F(HttpClientTest, AnswerBodiesOverOneMebibyteAreRefused) {
  struct Case {
    const char* name;
    std::size_t size;
    Framing framing;
    bool accepted;
  };
  const Case cases[] = {
      {"exactly 1 MiB with a length", kMiB, Framing::contentLength, true},
      {"exactly 1 MiB chunked", kMiB, Framing::chunked, true},
      {"1 MiB + 1 with a length", kMiB + 1, Framing::contentLength, false},
      {"1 MiB + 1 chunked", kMiB + 1, Framing::chunked, false},
      {"1 MiB + 1 until the connection closes", kMiB + 1, Framing::closeDelimited, false},
      {"16 MiB with a length", 16 * kMiB, Framing::contentLength, false},
  };
  for (const auto& c : cases) {
    server_.setRoute("/big", {200, {}, std::string(c.size, 'x'), c.framing, std::nullopt});
    const auto answer = client_.post(server_.url("/big"), "{}", {});
    if (c.accepted) {
      ASSERT_TRUE(answer) << c.name << ": " << outcomeOf(answer);
      EXPECT_EQ(answer->body.size(), c.size) << c.name;
    } else {
      EXPECT_EQ(outcomeOf(answer), failed(ReportFailure::Kind::invalidResponse)) << c.name;
    }
  }
}

TEST_F(HttpClientTest, AnAnswerThatIsNotHttpIsInvalid) {
  server_.setRoute("/raw", {200, {}, "SSH-2.0-OpenSSH_9.0\r\nnot http at all\r\n", Framing::raw, std::nullopt});
  // The TLS connection itself works, so the error must blame the answer and not the transport.
  EXPECT_EQ(outcomeOf(client_.post(server_.url("/raw"), "{}", {})), failed(ReportFailure::Kind::invalidResponse));
}

TEST_F(HttpClientTest, RefusesPlainHttpWithoutSending) {
  // Uses the port of the running server, so zero connections shows that the scheme was refused
  // before connecting, not that nobody was listening.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_.port()) + "/x";
  EXPECT_EQ(outcomeOf(client_.post(plain, "{}", {})), failed(ReportFailure::Kind::invalidConfiguration));
  EXPECT_EQ(server_.connectionCount(), 0u);
}

TEST_F(HttpClientTest, ConnectionErrorsAreTransportErrors) {
  const auto url = server_.url("/x");
  server_.stop();
  EXPECT_EQ(outcomeOf(client_.post(url, "{}", {})), platform(PlatformError::Kind::transport));
}

TEST_F(HttpClientTest, TenRequestsInARowShareOneConnection) {
  server_.setRoute("/r", respond(200, "ok"));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(client_.post(server_.url("/r"), "{}", {})) << i;
  // One handshake for ten posts means the connection outlives a single call and is taken up again
  // by the next.
  EXPECT_EQ(server_.handshakeCount(), 1u);
  EXPECT_EQ(server_.connectionCount(), 1u);
}

TEST_F(HttpClientTest, ConcurrentRequestsEachGetTheirOwnAnswer) {
  server_.setHandler("/echo", [](const test::HttpsRequest& request) { return respond(200, request.body); });
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  // Each thread writes only its own element, so no lock is needed. The counts are read after the
  // inner block, whose end joins the threads.
  std::vector<int> matched(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          const std::string body = "{\"thread\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}";
          const auto answer = client_.post(server_.url("/echo"), body, {});
          // Thread number and i together make each body unique, so an answer delivered to the
          // wrong caller fails the comparison and leaves that thread's count below 5.
          if (answer && answer->body == body) ++matched[t];
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(matched[t], kEach) << "thread " << t;
}

TEST_F(HttpClientTest, ProxyEnvironmentVariablesAreIgnored) {
  // A proxy nobody listens on: used, it would fail the request.
  const std::string proxy = "http://127.0.0.1:9";
  // Both spellings are set because programs differ in which one they read. The named objects keep
  // the variables in force until the post is done.
  const test::ScopedEnvironment https("https_proxy", proxy), httpsUpper("HTTPS_PROXY", proxy),
      all("all_proxy", proxy), allUpper("ALL_PROXY", proxy);
  server_.setRoute("/x", respond(200));
  const auto answer = client_.post(server_.url("/x"), "{}", {});
  EXPECT_TRUE(answer) << outcomeOf(answer);
}

// The limit that ended the request is the one its error names.
TEST_F(HttpClientTest, AServerThatNeverAnswersIsEndedByTheTimeLimits) {
  struct Case {
    const char* name;
    HttpClient::Limits limits;
    std::string_view description;
  };
  // In each row one limit is far shorter than the others, so it alone can fire: 300 ms of silence
  // is over long before the 10 s total. In the last row the 400 ms value beats the 30 s total, and
  // the error has to give the smaller figure.
  const Case cases[] = {
      {"idle limit", {300ms, 10s, 60s, kMiB}, "the server sent nothing for 300 ms"},
      {"total limit", {10s, 500ms, 60s, kMiB}, "it took longer than 500 ms"},
      {"request value shorter than the total", {10s, 30s, 400ms, kMiB}, "it took longer than 400 ms"},
  };
  addSilentRoute("/silent");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Limits are fixed when a client is built, so each row needs its own.
    HttpClient client(trustingTestCa(c.limits));
    const auto answer = client.post(server_.url("/silent"), "{}", {});
    // Has to be an ASSERT: std::get below throws if the error is not a PlatformError.
    ASSERT_EQ(outcomeOf(answer), platform(PlatformError::Kind::transport));
    EXPECT_TRUE(contains(std::get<PlatformError>(answer.error()).description, c.description))
        << std::get<PlatformError>(answer.error()).description;
  }
}

TEST_F(HttpClientTest, CancellingEndsARequestInFlight) {
  addSilentRoute("/silent");
  std::stop_source stop;
  // post blocks this thread, so the stop must come from another. Declared after stop, the thread
  // is joined before the stop source is destroyed.
  std::jthread canceller([&] {
    // Only once the request is held: the stop then finds it in flight.
    if (gate_.waitForArrivals(1)) stop.request_stop();
  });
  const auto answer = client_.post(server_.url("/silent"), "{}", {}, stop.get_token());
  EXPECT_EQ(outcomeOf(answer), platform(PlatformError::Kind::cancelled));
  // The request had reached the server, and cancelling it did not lead to a second attempt.
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(HttpClientTest, ARequestCancelledBeforeItStartsIsNotSent) {
  std::stop_source stop;
  stop.request_stop();
  // The token is already stopped on entry, so post has to look at it before it opens a connection.
  EXPECT_EQ(outcomeOf(client_.post(server_.url("/x"), "{}", {}, stop.get_token())),
            platform(PlatformError::Kind::cancelled));
  EXPECT_EQ(server_.connectionCount(), 0u);
}

TEST_F(HttpClientTest, TheClientStillWorksAfterACancelledRequest) {
  addSilentRoute("/silent");
  server_.setRoute("/x", respond(200, "fine"));
  std::stop_source stop;
  std::jthread canceller([&] {
    if (gate_.waitForArrivals(1)) stop.request_stop();
  });
  EXPECT_EQ(outcomeOf(client_.post(server_.url("/silent"), "{}", {}, stop.get_token())),
            platform(PlatformError::Kind::cancelled));
  canceller.join();
  // The first handler is still held at the gate, so the client must serve this request without
  // waiting for the abandoned one.
  const auto answer = client_.post(server_.url("/x"), "{}", {});
  ASSERT_TRUE(answer) << outcomeOf(answer);
  EXPECT_EQ(answer->body, "fine");
}

}  // namespace
}  // namespace vesk
