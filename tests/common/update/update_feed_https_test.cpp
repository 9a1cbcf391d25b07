/*
 * Drives the update feed through a curl-based getter against a local HTTPS server, so that status
 * codes, body framing, trust, cancellation, signatures and file writing are tested together. A
 * test publishes a response, calls the feed, and folds the result into one comparable outcome:
 * success, a feed failure or a kind of platform error. The server's own request log and counters
 * then show what the client really sent. The fixture fixes the time and the system version, so
 * results do not vary with the machine.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include "common/update/http_getter.h"
#include "common/update/update_feed.h"
#include "support/https_test_server.h"
#include "support/test_support.h"
#include "tests/common/update/feed_test_support.h"

namespace vesk {
namespace {

using test::failed;
using test::Outcome;
using test::kOk;
using test::outcomeOf;
using test::platform;

using Failure = UpdateFeed::Failure;
using Kind = PlatformError::Kind;
using Framing = test::HttpsResponse::Framing;

// Builds a response without extra headers. The announced length may differ from the real one: the
// table below pairs the 2-byte body "{}" with 4097 and with 100.
test::HttpsResponse respond(int status, std::string body, Framing framing = Framing::contentLength,
                            std::optional<std::uint64_t> announced = std::nullopt) {
  return {status, {}, std::move(body), framing, announced};
}

// A feed reading from a local HTTPS server that trusts only its test CA.
class FeedOverHttpsTest : public testing::Test {
 protected:
  // Members are initialised in the order they are declared, not in the order written here. The
  // server must come before the getter, which needs its CA file, and the getter, clock and system
  // source before the feed that is given them.
  FeedOverHttpsTest()
      : http_(CurlHttpGetter::Options{server_.caFile()}),
        clock_(test::feedTestNow()),
        system_(OsVersionNumbers{14, 4, 0}),
        feed_({folder_.path(), server_.url("/updates/"), ::geteuid()}, http_, clock_, system_) {}

  // Writes into the folder the feed was constructed with. Tests that call latest() need this
  // first, because it verifies a signature; those that only read or download do without it.
  void installKey() { test::writeFile(folder_ / "UpdatePublicKey", test::keyFileText(key_.publicKey()), 0644); }

  test::TemporaryFolder folder_;
  test::HttpsTestServer server_;
  test::SigningKey key_;
  CurlHttpGetter http_;
  test::FakeClock clock_;
  test::FixedOsVersion system_;
  UpdateFeed feed_;
  test::Gate gate_;  // declared after the server: opened before it stops
};

// The limit is the 4096 passed to read(): a body of exactly that size succeeds and one more byte
// fails. This is repeated for each framing because chunked and close-delimited bodies state no
// total length up front, so the bytes must be counted as they arrive.
TEST_F(FeedOverHttpsTest, ReadMapsStatusAndEnforcesTheLimitByteExactly) {
  const std::string full(4096, 'x');
  const std::string over(4097, 'x');
  struct Case {
    const char* name;
    test::HttpsResponse response;
    Outcome want;
    std::size_t bodySize;
  };
  const Case cases[] = {
      {"4096 bytes with a length", respond(200, full), kOk, 4096},
      {"4097 bytes with a length", respond(200, over), failed(Failure::download), 0},
      {"4096 bytes chunked", respond(200, full, Framing::chunked), kOk, 4096},
      {"4097 bytes chunked", respond(200, over, Framing::chunked), failed(Failure::download), 0},
      {"4096 bytes until close", respond(200, full, Framing::closeDelimited), kOk, 4096},
      {"4097 bytes until close", respond(200, over, Framing::closeDelimited), failed(Failure::download), 0},
      {"empty body", respond(200, ""), kOk, 0},
      {"length above the limit announced for a small body", respond(200, "{}", Framing::contentLength, 4097),
       failed(Failure::download), 0},
      {"length announced but the body cut short", respond(200, "{}", Framing::contentLength, 100),
       platform(Kind::transport), 0},
      {"404", respond(404, "not here"), failed(Failure::noFeed), 0},
      {"500", respond(500, "broken"), failed(Failure::download), 0},
      {"304", respond(304, ""), failed(Failure::download), 0},
      {"204", respond(204, ""), failed(Failure::download), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setRoute("/updates/latest.json", c.response);
    const auto body = feed_.read(server_.url("/updates/latest.json"), 4096);
    EXPECT_EQ(outcomeOf(body), c.want);
    // The size is compared only after a successful read, so the 0 in the failing rows is never
    // used.
    if (body) {
      EXPECT_EQ(body->size(), c.bodySize);
    }
  }
  // A path nothing is published under.
  EXPECT_EQ(outcomeOf(feed_.read(server_.url("/updates/other.json"), 4096)), failed(Failure::noFeed));
}

TEST_F(FeedOverHttpsTest, RedirectsAreAnsweredNeverFollowed) {
  for (const int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    server_.setRoute("/updates/latest.json",
                     {status, {{"Location", server_.url("/moved.json")}}, "", Framing::contentLength, std::nullopt});
    // The redirect target would answer with a good body, so a client that followed it would report
    // success here instead of a download failure.
    server_.setRoute("/moved.json", respond(200, "{}"));
    EXPECT_EQ(outcomeOf(feed_.read(server_.url("/updates/latest.json"), 4096)), failed(Failure::download));
  }
  // Covers the requests of all four statuses at once: a followed redirect would show up as
  // /moved.json.
  for (const auto& request : server_.requests()) EXPECT_EQ(request.target, "/updates/latest.json");
}

TEST_F(FeedOverHttpsTest, ClientRefusesWhatItMustNotTrust) {
  server_.setRoute("/updates/latest.json", respond(200, "{}"));
  // The system store does not know the test CA.
  CurlHttpGetter systemTrust;
  // Built with the same folder, address, clock and system source as feed_. Only the getter
  // differs, so the refusal comes down to which certificates it trusts.
  const UpdateFeed strict({folder_.path(), server_.url("/updates/"), ::geteuid()}, systemTrust, clock_, system_);
  EXPECT_EQ(outcomeOf(strict.read(server_.url("/updates/latest.json"), 4096)), platform(Kind::transport));
  // Plain HTTP is refused before any connection is made.
  const auto connections = server_.connectionCount();
  const auto plain = "http://127.0.0.1:" + std::to_string(server_.port()) + "/updates/latest.json";
  EXPECT_EQ(outcomeOf(feed_.read(plain, 4096)), platform(Kind::transport));
  // The earlier count was taken after the strict read, which may itself have connected before
  // refusing the certificate, so only the plain HTTP attempt could change it.
  EXPECT_EQ(server_.connectionCount(), connections);
  // A stopped request is a cancellation, not a transport failure.
  std::stop_source stop;
  // The stop is requested before the call; the next test covers one that arrives during the
  // request.
  stop.request_stop();
  EXPECT_EQ(outcomeOf(feed_.read(server_.url("/updates/latest.json"), 4096, stop.get_token())),
            platform(Kind::cancelled));
}

TEST_F(FeedOverHttpsTest, CancellingEndsARequestInFlight) {
  // The response is held at the gate and the test body never opens it, so the read cannot succeed
  // before the stop arrives.
  server_.setHandler("/updates/latest.json", test::heldAt(gate_, respond(200, "{}")));
  std::stop_source stop;
  // The thread joins when it is destroyed, and the stop source is declared before it, so the
  // captured source outlives the thread.
  std::jthread canceller([&] {
    // Only once the request is held: the stop then finds it in flight.
    if (gate_.waitForArrivals(1)) stop.request_stop();
  });
  EXPECT_EQ(outcomeOf(feed_.read(server_.url("/updates/latest.json"), 4096, stop.get_token())),
            platform(Kind::cancelled));
}

TEST_F(FeedOverHttpsTest, LatestFetchesAndVerifiesTheFeed) {
  installKey();
  // The manifest expires 31 days after the fixture's present, so it is still current when latest()
  // examines it.
  const auto manifest = test::manifestJson().dump();
  server_.setRoute("/updates/latest.json", respond(200, test::signedEnvelope(key_, manifest)));
  const auto release = feed_.latest();
  ASSERT_TRUE(release) << outcomeOf(release);
  EXPECT_EQ(release->version, "1.4.0");
  const auto requests = server_.requests();
  // A single request shows that latest() asks for the feed alone and does not fetch the package.
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_FALSE(requests[0].header("Cookie"));
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(server_.handshakeCount(), 1U);
}

// Two rows hold content that is valid in part. One signature is made with the right key but over
// the base64 text instead of the manifest bytes. The oversized feed is 5000 spaces before a
// properly signed envelope; JSON allows leading white space, so it is the size limit that refuses
// it.
TEST_F(FeedOverHttpsTest, LatestPassesFeedFailuresThrough) {
  installKey();
  struct Case {
    const char* name;
    test::HttpsResponse response;
    Outcome want;
  };
  const auto manifest = test::manifestJson().dump();
  const Case cases[] = {
      {"nothing published", respond(404, ""), failed(Failure::noFeed)},
      {"server error", respond(500, ""), failed(Failure::download)},
      {"redirect", respond(302, ""), failed(Failure::download)},
      {"signature over the base64 text",
       respond(200, test::envelope(manifest, key_.sign(encodeBase64(manifest)))), failed(Failure::invalidSignature)},
      {"feed above 4096 bytes", respond(200, std::string(5000, ' ') + test::signedEnvelope(key_, manifest),
                                        Framing::chunked),
       failed(Failure::download)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setRoute("/updates/latest.json", c.response);
    EXPECT_EQ(outcomeOf(feed_.latest()), c.want);
  }
}

// Both releases are newer than the installed 1.2.0, so that comparison alone would accept the
// replayed 1.3.0. It is the highest version seen so far, handed back by the caller, that rules it
// out.
TEST_F(FeedOverHttpsTest, ReplayedOlderReleaseIsNotOfferedAfterANewerOne) {
  installKey();
  const auto installed = *UpdateVersion::parse("1.2.0");
  auto newer = test::manifestJson();
  newer["version"] = "1.4.0";
  auto older = test::manifestJson();
  older["version"] = "1.3.0";

  server_.setRoute("/updates/latest.json", respond(200, test::signedEnvelope(key_, newer.dump())));
  const auto first = feed_.latest();
  ASSERT_TRUE(first);
  const auto seen = feed_.eligibleVersion(*first, installed, std::nullopt);
  // There are two layers to check: the outer result tells whether the call failed, the inner
  // optional whether there is a version to offer.
  ASSERT_TRUE(seen && seen->has_value());
  EXPECT_EQ((*seen)->description(), "1.4.0");

  // The older release is still validly signed, and still newer than installed.
  server_.setRoute("/updates/latest.json", respond(200, test::signedEnvelope(key_, older.dump())));
  const auto replayed = feed_.latest();
  ASSERT_TRUE(replayed);
  // Here **seen is 1.4.0. Since 1.3.0 is below it, the call succeeds but offers nothing, which is
  // not an error.
  const auto again = feed_.eligibleVersion(*replayed, installed, **seen);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
}

TEST_F(FeedOverHttpsTest, DownloadChecksSizeAndDigestAndKeepsOnlyAWholePackage) {
  const std::string package(10000, 'p');
  const auto digest = sha256Hex(package);
  std::string upper = digest;
  // std::toupper is defined only for EOF and unsigned char values, hence the cast. Digits stay as
  // they are and the letters a to f change, giving the same digest in another spelling.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    test::HttpsResponse response;
    std::string sha256;
    Outcome want;
  };
  // Every row announces 10000 bytes. A body of 9999 is a complete response within that size, so it
  // fails at the digest, whereas 10001 bytes exceed it and fail as a download.
  const Case cases[] = {
      {"exact package", respond(200, package), digest, kOk},
      {"exact package, chunked", respond(200, package, Framing::chunked), digest, kOk},
      {"one byte short", respond(200, package.substr(1)), digest, failed(Failure::digestMismatch)},
      // Cut at the announced size and refused.
      {"one byte long", respond(200, package + "p"), digest, failed(Failure::download)},
      {"one byte long, no length", respond(200, package + "p", Framing::closeDelimited), digest,
       failed(Failure::download)},
      {"other bytes", respond(200, std::string(10000, 'q')), digest, failed(Failure::digestMismatch)},
      {"digest in upper case", respond(200, package), upper, failed(Failure::digestMismatch)},
      {"package missing", respond(404, ""), digest, failed(Failure::noFeed)},
      {"server error", respond(500, ""), digest, failed(Failure::download)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row, so the entry count below sees only what this download left
    // behind.
    test::TemporaryFolder target;
    const auto destination = target / "Download.pkg";
    server_.setRoute("/updates/VeskMonitoring-1.4.0.pkg", c.response);
    UpdateRelease release;
    release.version = "1.4.0";
    release.sha256 = c.sha256;
    release.byteCount = static_cast<std::int64_t>(package.size());
    EXPECT_EQ(outcomeOf(feed_.download(release, destination)), c.want);
    // The whole package, owner-only, or no file at all.
    std::size_t entries = 0;
    // Counting the entries, instead of looking only for the destination, also catches a partial
    // file left under another name.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(target.path())) ++entries;
    if (c.want == kOk) {
      EXPECT_EQ(test::readFile(destination), package);
      // Compares the complete mode with 0600, so any extra group or other permission fails the
      // test.
      EXPECT_EQ(std::filesystem::status(destination).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      EXPECT_EQ(entries, 1U);
    } else {
      EXPECT_EQ(entries, 0U);
    }
  }
}

// The release matches the served package in size and digest, so the entry already at the
// destination is what makes each download fail.
TEST_F(FeedOverHttpsTest, DownloadNeverWritesThroughOrOverAnEntryAtThePath) {
  const std::string package(1000, 'p');
  server_.setRoute("/updates/VeskMonitoring-1.4.0.pkg", respond(200, package));
  UpdateRelease release;
  release.version = "1.4.0";
  release.sha256 = sha256Hex(package);
  release.byteCount = static_cast<std::int64_t>(package.size());
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& at, const std::filesystem::path& elsewhere)> arrange;
  };
  const Case cases[] = {
      {"a file", [](const auto& at, const auto&) { test::writeFile(at, "stale", 0600); }},
      {"a link to a file",
       [](const auto& at, const auto& elsewhere) {
         test::writeFile(elsewhere, "stale", 0600);
         std::filesystem::create_symlink(elsewhere, at);
       }},
      {"a dangling link", [](const auto& at, const auto& elsewhere) { std::filesystem::create_symlink(elsewhere, at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryFolder target, other;
    const auto destination = target / "Download.pkg";
    const auto elsewhere = other / "victim";
    c.arrange(destination, elsewhere);
    // symlink_status does not follow links, so a link is recorded as a link even when it dangles.
    // Had the download replaced it with a regular file, the type compared below would differ.
    const auto before = std::filesystem::symlink_status(destination).type();
    const bool targetExisted = std::filesystem::exists(elsewhere);
    EXPECT_EQ(outcomeOf(feed_.download(release, destination)), platform(Kind::fileSystem));
    // Whatever was there is left as it was, and nothing was written through it.
    EXPECT_EQ(std::filesystem::symlink_status(destination).type(), before);
    if (before == std::filesystem::file_type::regular) {
      EXPECT_EQ(test::readFile(destination), "stale");
    }
    // This matters most for the dangling link: writing through it would have created the file it
    // points to.
    EXPECT_EQ(std::filesystem::exists(elsewhere), targetExisted);
    if (targetExisted) {
      EXPECT_EQ(test::readFile(elsewhere), "stale");
    }
  }
}

// The text "2026.1.0" parses to 26.1.0, and the request must use that form. Only this route is
// published, so a name built from the unparsed text would find nothing.
TEST_F(FeedOverHttpsTest, DownloadNamesThePackageByTheParsedVersion) {
  const std::string package = "pkg";
  server_.setRoute("/updates/VeskMonitoring-26.1.0.pkg", respond(200, package));
  UpdateRelease release;
  release.version = "2026.1.0";
  release.sha256 = sha256Hex(package);
  release.byteCount = 3;
  test::TemporaryFolder target;
  EXPECT_EQ(outcomeOf(feed_.download(release, target / "Download.pkg")), kOk);
  ASSERT_EQ(server_.requests().size(), 1U);
  EXPECT_EQ(server_.requests()[0].target, "/updates/VeskMonitoring-26.1.0.pkg");

  // A version that does not parse is refused before any request.
  release.version = "26.1";
  // The first download already left a file at this destination, yet the failure is about the
  // version, so the version is checked before the path matters.
  EXPECT_EQ(outcomeOf(feed_.download(release, target / "Download.pkg")), failed(Failure::invalidRelease));
  EXPECT_EQ(server_.requests().size(), 1U);
  // A folder that cannot be written is the file system's error.
  release.version = "2026.1.0";
  // The parent folder was never created. The version is valid again by now, since otherwise the
  // call would stop at the earlier check.
  EXPECT_EQ(outcomeOf(feed_.download(release, target / "missing" / "Download.pkg")), platform(Kind::fileSystem));
}

}  // namespace
}  // namespace vesk
