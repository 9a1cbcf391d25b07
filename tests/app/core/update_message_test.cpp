/*
 * Checks the sentence a user gets after asking for an update. updateMessage runs against a real
 * UpdateFeed that reads its key from a temporary folder, while the network, clock, system version
 * and updater start are fakes. Each row of one table describes a situation and states the
 * sentence, the number of requests and the number of updater starts it must lead to.
 */
#include "app/core/update_message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tests/common/update/feed_test_support.h"

namespace vesk {
namespace {

constexpr const char* kUnreadable = "Could not read the installed version.";
constexpr const char* kUpToDate = "VeskMonitoring is up to date.";
constexpr const char* kAsked = "VeskMonitoring 1.4.0 is available. The updater has been asked to install it now.";
constexpr const char* kNotStarted =
    "VeskMonitoring 1.4.0 is available. The background updater could not be started immediately.";
constexpr const char* kNothingPublished = "No update is currently published.";
// Also the answer when the system's version cannot be read, since it then cannot be shown to be
// new enough.
constexpr const char* kNewerSystem = "The published release requires a newer version of macOS.";
// One sentence covers a missing key, a failed connection, a server error, a bad signature, an
// expired release and a body that is no feed.
constexpr const char* kInstaller =
    "Could not check for updates. Make sure the current installer has been run and try again.";

// One answer for every GET, or a transport error; counts the requests.
class FakeGetter final : public HttpGetter {
 public:
  int status = 200;
  std::string body;
  bool transportError = false;
  int requests = 0;

  std::optional<PlatformError> get(const std::string&, HttpResponseSink& sink, std::stop_token) override {
    ++requests;
    if (transportError) return PlatformError{PlatformError::Kind::transport, "connection refused", {}};
    // The sink sees the status and length first and may decline the body. A declined body is still
    // no transport error, so the call returns nullopt either way.
    if (sink.head(status, body.size())) sink.body(body);
    return std::nullopt;
  }
};

// Counts the requests and gives the same answer to each, so a test can tell a refused start from
// one that was never asked for.
class FakeStarter final : public UpdaterStarter {
 public:
  explicit FakeStarter(bool delivered) : delivered_(delivered) {}
  bool requestRun(std::stop_token) override {
    ++requests;
    return delivered_;
  }
  int requests = 0;

 private:
  bool delivered_;
};

// Against a release for 14.0.0 and later, 14.4.0 passes and 13.6.1 does not.
const OsVersionNumbers kSonoma{14, 4, 0};
const OsVersionNumbers kVentura{13, 6, 1};

// The defaults describe an update that works: 1.2.0 installed, 1.4.0 published and properly
// signed, and a recent system. A row names only what differs, in the order of the fields, as
// designated initializers require.
struct Case {
  const char* why;
  std::string installed = "1.2.0";
  std::optional<nlohmann::json> manifest = test::manifestJson();  // 1.4.0 for macOS 14.0.0 and later
  int status = 200;
  bool signedByOtherKey = false;
  bool transportError = false;
  bool keyInstalled = true;
  std::optional<OsVersionNumbers> system = kSonoma;
  bool delivered = true;
  std::string want;
  int wantRequests = 1;
  int wantStarts = 0;
};

// The field is replaced before run signs the manifest, so the signature still fits and only the
// changed value can alter the outcome.
nlohmann::json manifestWith(const char* key, nlohmann::json value) {
  auto manifest = test::manifestJson();
  manifest[key] = std::move(value);
  return manifest;
}

// The folder and keys live until the function returns, so they outlast the feed that reads them.
std::string run(const Case& c, FakeGetter& http, FakeStarter& starter) {
  test::TemporaryFolder folder;
  const test::SigningKey key;
  const test::SigningKey otherKey;
  if (c.keyInstalled) test::writeFile(folder / "UpdatePublicKey", test::keyFileText(key.publicKey()), 0644);
  http.status = c.status;
  http.transportError = c.transportError;
  // The folder holds only the first key's public half, so an envelope signed with the other key
  // cannot be verified. Without a manifest the body stays empty.
  if (c.manifest) http.body = test::signedEnvelope(c.signedByOtherKey ? otherKey : key, c.manifest->dump());
  const test::FakeClock clock(test::feedTestNow());
  test::FixedOsVersion system(c.system);
  // The user id passed is that of the test process, which also created the key file.
  const UpdateFeed feed({folder.path(), "https://127.0.0.1/updates/", ::geteuid()}, http, clock, system);
  return updateMessage(c.installed, feed, starter, {});
}

// The counts show where a check stops. An unreadable installed version or a missing key ends it
// before the first request, and the updater is started only for a newer release that this system
// can run. With 1.5.0 installed on 13.6.1 the answer is up to date, not a demand for a newer
// system.
TEST(UpdateMessageTest, OneSentenceForEveryOutcome) {
  const Case cases[] = {
      // The installed version is read first; a bad one never reaches the network.
      {.why = "two parts", .installed = "1.2", .want = kUnreadable, .wantRequests = 0},
      {.why = "empty", .installed = "", .want = kUnreadable, .wantRequests = 0},
      {.why = "leading zero", .installed = "1.02.0", .want = kUnreadable, .wantRequests = 0},
      {.why = "trailing newline", .installed = "1.2.0\n", .want = kUnreadable, .wantRequests = 0},
      {.why = "equal to the published one", .installed = "1.4.0", .want = kUpToDate},
      {.why = "newer than the published one", .installed = "1.5.0", .want = kUpToDate},
      // Not newer, so the system's version is never judged.
      {.why = "newer installed on an old system", .installed = "1.5.0", .system = kVentura, .want = kUpToDate},
      {.why = "newer published, updater asked", .want = kAsked, .wantStarts = 1},
      {.why = "newer published, start refused or tool missing", .delivered = false, .want = kNotStarted,
       .wantStarts = 1},
      {.why = "year-style version shown in its short form", .manifest = manifestWith("version", "2026.1.0"),
       .want = "VeskMonitoring 26.1.0 is available. The updater has been asked to install it now.",
       .wantStarts = 1},
      {.why = "404: nothing published", .manifest = std::nullopt, .status = 404, .want = kNothingPublished},
      {.why = "release for a newer macOS", .system = kVentura, .want = kNewerSystem},
      {.why = "system version unreadable", .system = std::nullopt, .want = kNewerSystem},
      {.why = "macOS 14.0 reported without a patch", .system = OsVersionNumbers{14, 0, 0}, .want = kAsked,
       .wantStarts = 1},
      {.why = "bad signature", .signedByOtherKey = true, .want = kInstaller},
      {.why = "server error", .status = 500, .want = kInstaller},
      {.why = "expired release", .manifest = manifestWith("expiresAt", "2025-03-01T12:00:00Z"), .want = kInstaller},
      {.why = "no key installed", .keyInstalled = false, .want = kInstaller, .wantRequests = 0},
      {.why = "no connection", .transportError = true, .want = kInstaller},
      {.why = "not a feed", .manifest = std::nullopt, .want = kInstaller},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakeGetter http;
    FakeStarter starter(c.delivered);
    EXPECT_EQ(run(c, http, starter), c.want);
    EXPECT_EQ(http.requests, c.wantRequests);
    EXPECT_EQ(starter.requests, c.wantStarts);
  }
}

}  // namespace
}  // namespace vesk
