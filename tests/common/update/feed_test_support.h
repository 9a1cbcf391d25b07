#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <variant>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/update/base64.h"
#include "common/update/os_version.h"
#include "common/update/update_feed.h"
#include "support/fake_clock.h"

namespace vesk::test {

// What a feed operation ended with, in one comparable value.
struct Outcome {
  std::optional<UpdateFeed::Failure> failure;
  std::optional<PlatformError::Kind> platform;
  bool operator==(const Outcome&) const = default;
};
inline constexpr Outcome kOk{};
constexpr Outcome failed(UpdateFeed::Failure f) { return {f, std::nullopt}; }
constexpr Outcome platform(PlatformError::Kind k) { return {std::nullopt, k}; }

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  if (o.failure) return out << failureName(*o.failure);
  if (o.platform) return out << "platform error " << static_cast<int>(*o.platform);
  return out << "success";
}

template <typename T>
Outcome outcomeOf(const UpdateFeed::Result<T>& result) {
  if (result) return kOk;
  if (const auto* f = std::get_if<UpdateFeed::Failure>(&result.error())) return failed(*f);
  return platform(std::get<PlatformError>(result.error()).kind);
}

// A throwaway Ed25519 key pair made for one test; it is never stored.
class SigningKey {
 public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
  // The same key on every run, from its 32 seed bytes: for recorded inputs
  // that must verify.
  explicit SigningKey(std::span<const unsigned char, 32> seed)
      : key_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free) {}

  // The 32 raw public key bytes.
  std::string publicKey() const {
    std::string raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    raw.resize(size);
    return raw;
  }

  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    signature.resize(size);
    return signature;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

class FixedOsVersion final : public OsVersionSource {
 public:
  explicit FixedOsVersion(std::optional<OsVersionNumbers> version) : version_(version) {}
  std::optional<OsVersionNumbers> runningVersion() override { return version_; }

 private:
  std::optional<OsVersionNumbers> version_;
};

// 2025-03-01T12:00:00Z, the feed tests' present (named apart from the
// reporting tests' own, since one test program may include both).
inline std::chrono::sys_seconds feedTestNow() {
  return std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{12};
}

// A valid manifest: the tests change one member at a time.
inline nlohmann::json manifestJson() {
  return {{"version", "1.4.0"},
          {"minimumMacOS", "14.0.0"},
          {"sha256", std::string(64, 'a')},
          {"byteCount", 1024},
          {"expiresAt", "2025-04-01T12:00:00Z"}};
}

inline std::string envelope(std::string_view manifest, std::string_view signature) {
  return nlohmann::json{{"manifest", encodeBase64(manifest)}, {"signature", encodeBase64(signature)}}.dump();
}

// The envelope as the update server publishes it: the manifest bytes signed.
inline std::string signedEnvelope(const SigningKey& key, std::string_view manifest) {
  return envelope(manifest, key.sign(manifest));
}

// The key file as it is installed: base64 of the key and one newline.
inline std::string keyFileText(std::string_view publicKey) { return encodeBase64(publicKey) + "\n"; }

}  // namespace vesk::test
