#include "common/update/update_feed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "common/iso8601.h"
#include "tests/common/update/feed_test_support.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using test::failed;
using test::Outcome;
using test::kOk;
using test::outcomeOf;
using test::platform;

using Failure = UpdateFeed::Failure;
using Kind = PlatformError::Kind;
using test::manifestJson;
using test::feedTestNow;

// Answers every GET with one 200 body and remembers the URLs.
class FakeGetter final : public HttpGetter {
 public:
  explicit FakeGetter(std::string body = {}) : body_(std::move(body)) {}
  std::optional<PlatformError> get(const std::string& url, HttpResponseSink& sink, std::stop_token) override {
    urls.push_back(url);
    if (sink.head(200, body_.size())) sink.body(body_);
    return std::nullopt;
  }
  std::vector<std::string> urls;

 private:
  std::string body_;
};

// ---------------------------------------------------------------- key file

TEST(UpdateFeedKeyFileTest, JudgesTheFileItselfBeforeAnyRequest) {
  const test::SigningKey key;
  const auto good = test::keyFileText(key.publicKey());
  ASSERT_EQ(good.size(), 45U);
  const std::string shortKey = test::keyFileText(key.publicKey().substr(0, 31));
  const std::string longKey = test::keyFileText(key.publicKey() + "x");
  ASSERT_EQ(shortKey.size(), 45U);
  ASSERT_EQ(longKey.size(), 45U);

  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& file)> make;
    bool otherOwner;  // the required owner is someone else
    Outcome want;
    bool fetches;
  };
  const auto write = [](std::string text, unsigned mode) {
    return [text, mode](const std::filesystem::path& file) { test::writeFile(file, text, mode); };
  };
  const Case cases[] = {
      {"mode 0644", write(good, 0644), false, kOk, true},
      {"mode 0600", write(good, 0600), false, kOk, true},
      {"mode 0444", write(good, 0444), false, kOk, true},
      {"group-writable", write(good, 0664), false, failed(Failure::invalidKey), false},
      {"world-writable", write(good, 0646), false, failed(Failure::invalidKey), false},
      {"other owner", write(good, 0644), true, failed(Failure::invalidKey), false},
      {"CRLF ending, 46 bytes", write(good.substr(0, 44) + "\r\n", 0644), false, failed(Failure::invalidKey), false},
      {"no newline, 44 bytes", write(good.substr(0, 44), 0644), false, failed(Failure::invalidKey), false},
      {"leading space instead of newline", write(" " + good.substr(0, 44), 0644), false, kOk, true},
      {"31-byte key", write(shortKey, 0644), false, failed(Failure::invalidKey), false},
      {"33-byte key", write(longKey, 0644), false, failed(Failure::invalidKey), false},
      {"URL-safe character", write("-" + good.substr(1), 0644), false, failed(Failure::invalidKey), false},
      {"not UTF-8", write(good.substr(0, 44) + "\xff", 0644), false, platform(Kind::fileSystem), false},
      {"symbolic link to a good file",
       [&](const std::filesystem::path& file) {
         test::writeFile(file.parent_path() / "real", good, 0644);
         std::filesystem::create_symlink(file.parent_path() / "real", file);
       },
       false, failed(Failure::invalidKey), false},
      {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }, false,
       failed(Failure::invalidKey), false},
      {"missing", [](const std::filesystem::path&) {}, false, platform(Kind::fileSystem), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryFolder folder;
    c.make(folder / "UpdatePublicKey");
    const auto manifest = manifestJson().dump();
    FakeGetter http(test::signedEnvelope(key, manifest));
    const test::FakeClock clock(feedTestNow());
    test::FixedOsVersion system(OsVersionNumbers{14, 0, 0});
    const uid_t owner = ::geteuid() + (c.otherOwner ? 1 : 0);
    const UpdateFeed feed({folder.path(), "https://127.0.0.1/updates/", owner}, http, clock, system);
    EXPECT_EQ(outcomeOf(feed.latest()), c.want);
    EXPECT_EQ(http.urls, c.fetches ? std::vector<std::string>{"https://127.0.0.1/updates/latest.json"}
                                   : std::vector<std::string>{});
  }
}

// ------------------------------------------------------------------ verify

TEST(UpdateFeedVerifyTest, AcceptsAValidEnvelope) {
  const test::SigningKey key;
  auto json = manifestJson();
  json["unknown"] = "ignored";
  json["expiresAt"] = "2025-04-01T14:00:00+02:00";
  const auto data = test::signedEnvelope(key, json.dump());
  const auto release = UpdateFeed::verify(data, key.publicKey(), feedTestNow());
  ASSERT_TRUE(release) << outcomeOf(release);
  EXPECT_EQ(release->version, "1.4.0");
  EXPECT_EQ(release->minimumMacOS, "14.0.0");
  EXPECT_EQ(release->sha256, std::string(64, 'a'));
  EXPECT_EQ(release->byteCount, 1024);
  EXPECT_EQ(release->expiresAt, feedTestNow() + std::chrono::days{31});
}

TEST(UpdateFeedVerifyTest, AppliesTheReleaseRules) {
  constexpr std::int64_t kMax = 67108864;
  struct Case {
    const char* name;
    const char* key;
    nlohmann::json value;
    Outcome want;
  };
  const auto at = [](std::chrono::seconds offset) {
    return formatUtcSeconds(feedTestNow() + offset);
  };
  const Case cases[] = {
      {"version of two parts", "version", "1.4", failed(Failure::invalidRelease)},
      {"version with leading zero", "version", "1.04.0", failed(Failure::invalidRelease)},
      {"minimumMacOS of two parts", "minimumMacOS", "14.0", failed(Failure::invalidRelease)},
      {"digest in upper case", "sha256", std::string(64, 'A'), failed(Failure::invalidRelease)},
      {"digest of 63 characters", "sha256", std::string(63, 'a'), failed(Failure::invalidRelease)},
      {"digest of 65 characters", "sha256", std::string(65, 'a'), failed(Failure::invalidRelease)},
      {"digest not hexadecimal", "sha256", std::string(63, 'a') + "g", failed(Failure::invalidRelease)},
      {"byteCount 0", "byteCount", 0, failed(Failure::invalidRelease)},
      {"byteCount negative", "byteCount", -1, failed(Failure::invalidRelease)},
      {"byteCount 1", "byteCount", 1, kOk},
      {"byteCount 64 MiB", "byteCount", kMax, kOk},
      {"byteCount 64 MiB + 1", "byteCount", kMax + 1, failed(Failure::invalidRelease)},
      {"expired a second ago", "expiresAt", at(std::chrono::seconds{-1}), failed(Failure::invalidRelease)},
      {"expires now", "expiresAt", at(std::chrono::seconds{0}), failed(Failure::invalidRelease)},
      {"expires in a second", "expiresAt", at(std::chrono::seconds{1}), kOk},
      {"expires in exactly 181 days", "expiresAt", at(std::chrono::days{181}), kOk},
      {"expires a second later", "expiresAt", at(std::chrono::days{181} + std::chrono::seconds{1}),
       failed(Failure::invalidRelease)},
      {"byteCount as text", "byteCount", "1024", platform(Kind::decoding)},
      {"byteCount fractional", "byteCount", 1.5, platform(Kind::decoding)},
      {"byteCount beyond 64 bits", "byteCount", 18446744073709551615ULL, platform(Kind::decoding)},
      {"version as number", "version", 1, platform(Kind::decoding)},
      {"expiresAt without zone", "expiresAt", "2025-04-01T12:00:00", platform(Kind::decoding)},
      {"expiresAt with fraction", "expiresAt", "2025-04-01T12:00:00.5Z", platform(Kind::decoding)},
      {"expiresAt past the clock", "expiresAt", "9999-12-31T23:59:59Z", platform(Kind::decoding)},
      {"sha256 missing", "sha256", nullptr, platform(Kind::decoding)},
  };
  const test::SigningKey key;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto json = manifestJson();
    if (c.value.is_null()) {
      json.erase(c.key);
    } else {
      json[c.key] = c.value;
    }
    EXPECT_EQ(outcomeOf(UpdateFeed::verify(test::signedEnvelope(key, json.dump()), key.publicKey(), feedTestNow())),
              c.want);
  }
}

TEST(UpdateFeedVerifyTest, ChecksTheRulesInOrder) {
  const test::SigningKey key;
  // Every rule broken at once still gives the one failure; a decoding error
  // of the manifest comes first, and a bad signature before that.
  auto json = manifestJson();
  json["version"] = "x";
  json["byteCount"] = 0;
  json["expiresAt"] = "2000-01-01T00:00:00Z";
  EXPECT_EQ(outcomeOf(UpdateFeed::verify(test::signedEnvelope(key, json.dump()), key.publicKey(), feedTestNow())),
            failed(Failure::invalidRelease));
  json.erase("sha256");
  EXPECT_EQ(outcomeOf(UpdateFeed::verify(test::signedEnvelope(key, json.dump()), key.publicKey(), feedTestNow())),
            platform(Kind::decoding));
  EXPECT_EQ(outcomeOf(UpdateFeed::verify(test::envelope(json.dump(), std::string(64, 'x')), key.publicKey(),
                                         feedTestNow())),
            failed(Failure::invalidSignature));
}

TEST(UpdateFeedVerifyTest, SignatureCoversExactlyTheRawManifestBytes) {
  const test::SigningKey key;
  const test::SigningKey otherKey;
  const auto manifest = manifestJson().dump();
  const auto goodSignature = key.sign(manifest);
  struct Case {
    const char* name;
    std::string data;
    Outcome want;
  };
  const auto envelopeSignedOverItself = [&] {
    // The signature covers the envelope text with the signature left empty.
    const auto unsigned_ = nlohmann::json{{"manifest", encodeBase64(manifest)}, {"signature", ""}}.dump();
    return test::envelope(manifest, key.sign(unsigned_));
  };
  const Case cases[] = {
      {"over the manifest bytes", test::envelope(manifest, goodSignature), kOk},
      {"over the manifest's base64 text", test::envelope(manifest, key.sign(encodeBase64(manifest))),
       failed(Failure::invalidSignature)},
      {"over the envelope", envelopeSignedOverItself(), failed(Failure::invalidSignature)},
      {"by another key", test::envelope(manifest, otherKey.sign(manifest)), failed(Failure::invalidSignature)},
      {"manifest changed after signing", test::envelope(manifest + " ", goodSignature),
       failed(Failure::invalidSignature)},
      {"signature of 63 bytes", test::envelope(manifest, goodSignature.substr(0, 63)),
       failed(Failure::invalidSignature)},
      {"signature of 65 bytes", test::envelope(manifest, goodSignature + "x"), failed(Failure::invalidSignature)},
      {"empty signature", test::envelope(manifest, ""), failed(Failure::invalidSignature)},
      {"not JSON", "manifest", platform(Kind::decoding)},
      {"JSON array", "[]", platform(Kind::decoding)},
      {"signature missing", nlohmann::json{{"manifest", encodeBase64(manifest)}}.dump(), platform(Kind::decoding)},
      {"manifest base64 without padding",
       nlohmann::json{{"manifest", encodeBase64("ab").substr(0, 3)}, {"signature", encodeBase64(goodSignature)}}.dump(),
       platform(Kind::decoding)},
      {"signed manifest that is not JSON", test::signedEnvelope(key, "not json"), platform(Kind::decoding)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcomeOf(UpdateFeed::verify(c.data, key.publicKey(), feedTestNow())), c.want);
  }
}

TEST(UpdateFeedVerifyTest, RefusedKeyIsAPlatformError) {
  const test::SigningKey key;
  const auto data = test::signedEnvelope(key, manifestJson().dump());
  EXPECT_EQ(outcomeOf(UpdateFeed::verify(data, key.publicKey().substr(0, 31), feedTestNow())),
            platform(Kind::cryptography));
}

// --------------------------------------------------------- eligibleVersion

TEST(UpdateFeedEligibilityTest, OffersOnlyNewerNeverOlderThanSeenAndSupported) {
  struct Case {
    const char* name;
    const char* offered;
    const char* minimum;
    const char* installed;
    std::optional<const char*> highestSeen;
    std::optional<OsVersionNumbers> running;
    std::optional<const char*> want;  // the eligible version, or absent
    Outcome outcome;
  };
  const OsVersionNumbers sonoma{14, 4, 1};
  const Case cases[] = {
      {"newer", "1.3.0", "14.0.0", "1.2.0", std::nullopt, sonoma, "1.3.0", kOk},
      {"same as installed", "1.2.0", "14.0.0", "1.2.0", std::nullopt, sonoma, std::nullopt, kOk},
      {"older than installed", "1.1.9", "14.0.0", "1.2.0", std::nullopt, sonoma, std::nullopt, kOk},
      {"equal to highest seen: offered again", "1.3.0", "14.0.0", "1.2.0", "1.3.0", sonoma, "1.3.0", kOk},
      {"replay below highest seen", "1.3.0", "14.0.0", "1.2.0", "1.4.0", sonoma, std::nullopt, kOk},
      {"above highest seen", "1.5.0", "14.0.0", "1.2.0", "1.4.0", sonoma, "1.5.0", kOk},
      {"numeric order", "1.10.0", "14.0.0", "1.9.9", std::nullopt, sonoma, "1.10.0", kOk},
      {"year spelling", "2026.1.0", "14.0.0", "26.0.5", std::nullopt, sonoma, "26.1.0", kOk},
      {"macOS too old", "1.3.0", "14.0.0", "1.2.0", std::nullopt, OsVersionNumbers{13, 6, 1}, std::nullopt,
       failed(Failure::incompatible)},
      {"macOS reported without patch", "1.3.0", "14.0.0", "1.2.0", std::nullopt, OsVersionNumbers{14, 0, 0}, "1.3.0",
       kOk},
      {"macOS version unreadable", "1.3.0", "14.0.0", "1.2.0", std::nullopt, std::nullopt, std::nullopt,
       failed(Failure::incompatible)},
      {"macOS version does not parse", "1.3.0", "14.0.0", "1.2.0", std::nullopt, OsVersionNumbers{14, 1234567, 0},
       std::nullopt, failed(Failure::incompatible)},
      {"not newer is absent even on an old macOS", "1.2.0", "14.0.0", "1.2.0", std::nullopt,
       OsVersionNumbers{13, 0, 0}, std::nullopt, kOk},
      {"version does not parse", "1.3", "14.0.0", "1.2.0", std::nullopt, sonoma, std::nullopt,
       failed(Failure::invalidRelease)},
      {"minimum does not parse", "1.3.0", "14", "1.2.0", std::nullopt, sonoma, std::nullopt,
       failed(Failure::invalidRelease)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGetter http;
    const test::FakeClock clock(feedTestNow());
    test::FixedOsVersion system(c.running);
    const UpdateFeed feed({"/nonexistent", "https://127.0.0.1/updates/", 0}, http, clock, system);
    UpdateRelease release;
    release.version = c.offered;
    release.minimumMacOS = c.minimum;
    std::optional<UpdateVersion> highest;
    if (c.highestSeen) highest = UpdateVersion::parse(*c.highestSeen);
    const auto result = feed.eligibleVersion(release, *UpdateVersion::parse(c.installed), highest);
    ASSERT_EQ(outcomeOf(result), c.outcome);
    if (!result) continue;
    ASSERT_EQ(result->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ((*result)->description(), *c.want);
    }
  }
}

// ------------------------------------------------------ package validation

TEST(UpdateFeedPackageTest, ComparesLengthAndLowerCaseDigestExactly) {
  const std::string package = "package bytes";
  const auto digest = sha256Hex(package);
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string bytes;
    std::string sha256;
    std::int64_t byteCount;
    Outcome want;
  };
  const Case cases[] = {
      {"exact", package, digest, static_cast<std::int64_t>(package.size()), kOk},
      {"one byte short", package.substr(1), digest, static_cast<std::int64_t>(package.size()),
       failed(Failure::digestMismatch)},
      {"other bytes of the same length", "Package bytes", digest, static_cast<std::int64_t>(package.size()),
       failed(Failure::digestMismatch)},
      {"digest in upper case", package, upper, static_cast<std::int64_t>(package.size()),
       failed(Failure::digestMismatch)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRelease release;
    release.sha256 = c.sha256;
    release.byteCount = c.byteCount;
    EXPECT_EQ(outcomeOf(UpdateFeed::validatePackage(c.bytes.size(), sha256Hex(c.bytes), release)), c.want);
  }
  // A digest that could not be made matches nothing.
  UpdateRelease release;
  release.byteCount = 0;
  EXPECT_EQ(outcomeOf(UpdateFeed::validatePackage(0, "", release)), failed(Failure::digestMismatch));
  // FIPS 180-4 example, "abc".
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(UpdateFeedTest, DescribesFailuresByCaseName) {
  EXPECT_EQ(describe(UpdateFeed::Error(Failure::digestMismatch)), "digestMismatch");
  EXPECT_EQ(describe(UpdateFeed::Error(Failure::noFeed)), "noFeed");
  EXPECT_EQ(describe(UpdateFeed::Error(PlatformError{Kind::transport, "Timeout was reached", {}})),
            "Timeout was reached");
}

}  // namespace
}  // namespace vesk
