// The update feed's envelope and release rules (UpdateFeed::verify), then
// what the updater does with a release that passed: the eligibility rules
// and the package check. Selector 0: the input is the whole "latest.json",
// checked against a fixed key. Selector 1: the input is a manifest, signed
// here with that key, so the release rules behind the signature are reached.
#include <array>

#include "common/digest.h"
#include "common/update/feed_test_support.h"
#include "common/update/update_feed.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace vesk;

// The same key on every run, so that recorded inputs keep verifying.
const test::SigningKey& fixedKey() {
  static const test::SigningKey key([] {
    std::array<unsigned char, 32> seed{};
    for (unsigned i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
    return seed;
  }());
  return key;
}

class NoHttp final : public HttpGetter {
 public:
  std::optional<PlatformError> get(const std::string&, HttpResponseSink&, std::stop_token) override {
    return PlatformError{PlatformError::Kind::transport, "no network while fuzzing", {}};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& key = fixedKey();
  static const std::string publicKey = key.publicKey();
  // 2025-03-01T12:00:00Z, the present of the recorded manifests.
  const std::chrono::sys_seconds now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{12};

  fuzz::FuzzInput input(data, size);
  const bool signHere = input.choice(2) == 1;
  const auto installed = UpdateVersion::parse(input.text());
  const auto highestSeen = UpdateVersion::parse(input.text());
  std::optional<OsVersionNumbers> running;
  if (input.flag()) running = OsVersionNumbers{input.byte(), input.byte(), input.byte()};
  const std::string_view body = input.rest();

  const std::string feed = signHere ? test::signedEnvelope(key, body) : std::string(body);
  const auto release = UpdateFeed::verify(feed, publicKey, now);
  if (signHere && !release) {
    fuzz::require(std::get_if<UpdateFeed::Failure>(&release.error()) == nullptr ||
                  std::get<UpdateFeed::Failure>(release.error()) != UpdateFeed::Failure::invalidSignature);
  }
  if (!release) return 0;
  fuzz::require(release->byteCount >= 1 && release->byteCount <= UpdateFeed::kMaxByteCount);
  fuzz::require(release->expiresAt > now);

  NoHttp http;
  const test::FakeClock clock(now);
  test::FixedOsVersion system(running);
  const UpdateFeed updates({.directory = "/nonexistent", .origin = "https://127.0.0.1/updates/", .keyOwner = 0}, http,
                           clock, system);
  if (installed) {
    const auto eligible = updates.eligibleVersion(*release, *installed, highestSeen);
    if (eligible && *eligible) fuzz::require(**eligible > *installed);
  }
  (void)UpdateFeed::validatePackage(body.size(), sha256Hex(body), *release);
  return 0;
}
