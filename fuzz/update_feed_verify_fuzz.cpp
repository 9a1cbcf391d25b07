// The update feed's envelope and release rules (UpdateFeed::verify), then
// what the updater does with a release that passed: the eligibility rules
// and the package check. Selector 0: the input is the whole "latest.json",
// checked against a fixed key. Selector 1: the input is a manifest, signed
// here with that key, so the release rules behind the signature are reached.
#include <openssl/evp.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "common/update/base64.h"
#include "common/update/update_feed.h"
#include "fuzz/fuzz_input.h"
#include "support/fake_clock.h"

namespace {

using namespace vesk;

// A fixed Ed25519 key pair: fuzzing needs the same key on every run.
class FixedKey {
 public:
  FixedKey() {
    unsigned char seed[32];
    for (unsigned i = 0; i < sizeof seed; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed));
    publicKey_.resize(32);
    std::size_t size = publicKey_.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(publicKey_.data()), &size);
  }

  const std::string& publicKey() const { return publicKey_; }

  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return signature;
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
  std::string publicKey_;
};

class NoHttp final : public HttpGetter {
 public:
  std::optional<PlatformError> get(const std::string&, HttpResponseSink&, std::stop_token) override {
    return PlatformError{PlatformError::Kind::transport, "no network while fuzzing", {}};
  }
};

class InputOsVersion final : public OsVersionSource {
 public:
  explicit InputOsVersion(std::optional<OsVersionNumbers> version) : version_(version) {}
  std::optional<OsVersionNumbers> runningVersion() override { return version_; }

 private:
  std::optional<OsVersionNumbers> version_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FixedKey key;
  // 2025-03-01T12:00:00Z, the present of the recorded manifests.
  const std::chrono::sys_seconds now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{12};

  fuzz::FuzzInput input(data, size);
  const bool signHere = input.choice(2) == 1;
  const auto installed = UpdateVersion::parse(input.text());
  const auto highestSeen = UpdateVersion::parse(input.text());
  std::optional<OsVersionNumbers> running;
  if (input.flag()) running = OsVersionNumbers{input.byte(), input.byte(), input.byte()};
  const std::string_view body = input.rest();

  const std::string feed = signHere ? nlohmann::json{{"manifest", encodeBase64(body)},
                                                     {"signature", encodeBase64(key.sign(body))}}
                                          .dump()
                                    : std::string(body);
  const auto release = UpdateFeed::verify(feed, key.publicKey(), now);
  if (signHere && !release) {
    fuzz::require(std::get_if<UpdateFeed::Failure>(&release.error()) == nullptr ||
                  std::get<UpdateFeed::Failure>(release.error()) != UpdateFeed::Failure::invalidSignature);
  }
  if (!release) return 0;
  fuzz::require(release->byteCount >= 1 && release->byteCount <= UpdateFeed::kMaxByteCount);
  fuzz::require(release->expiresAt > now);

  NoHttp http;
  const test::FakeClock clock(now);
  InputOsVersion system(running);
  const UpdateFeed updates({.directory = "/nonexistent", .origin = "https://127.0.0.1/updates/", .keyOwner = 0}, http,
                           clock, system);
  if (installed) {
    const auto eligible = updates.eligibleVersion(*release, *installed, highestSeen);
    if (eligible && *eligible) fuzz::require(**eligible > *installed);
  }
  (void)UpdateFeed::validatePackageBytes(body, *release);
  return 0;
}
