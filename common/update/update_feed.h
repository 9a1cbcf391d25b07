#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "common/clock.h"
#include "common/digest.h"
#include "common/expected.h"
#include "common/update/http_getter.h"
#include "common/update/os_version.h"
#include "common/platform_error.h"
#include "common/update/update_version.h"

namespace vesk {

// What "latest.json" holds: the manifest's exact bytes and their Ed25519
// signature, both decoded from base64.
struct UpdateEnvelope {
  std::string manifest;
  std::string signature;
};

// Where a response body goes: memory or the package's file.
class BodyReceiver;

// The signed release description.
struct UpdateRelease {
  std::string version;
  std::string minimumMacOS;
  std::string sha256;
  std::int64_t byteCount = 0;
  std::chrono::sys_seconds expiresAt{};
  bool operator==(const UpdateRelease&) const = default;
};

// Reads the maker's signed update feed and the package it announces. The
// public key is a file installed next to the updater, never fetched.
class UpdateFeed {
 public:
  // The feed's own failures, in this order.
  enum class Failure {
    noFeed,            // the server answered 404: nothing is published
    invalidKey,        // the key file's ownership, mode, size or content is wrong
    invalidSignature,  // the manifest's signature does not verify
    invalidRelease,    // a manifest value breaks a release rule
    incompatible,      // the running system is older than minimumMacOS, or unreadable
    download,          // not 200 or 404, or a body over the limit
    digestMismatch,    // the package's length or SHA-256 differs from the manifest
  };
  // One of the feed's failures, or a platform error passed through.
  using Error = std::variant<Failure, PlatformError>;
  template <typename T>
  using Result = Expected<T, Error>;

  static constexpr std::string_view kKeyFileName = "UpdatePublicKey";
  static constexpr std::uint64_t kFeedLimit = 4096;
  static constexpr std::int64_t kMaxByteCount = 64 * 1024 * 1024;
  static constexpr std::chrono::seconds kMaxLifetime{181 * 24 * 60 * 60};

  struct Settings {
    // Holds the public key file: the updater's folder in the product.
    std::filesystem::path directory;
    // The feed base URL, ending in "/"; file names are appended to it.
    std::string origin;
    // The key file's required owner. Root in the product; tests that cannot
    // run as root name their own user.
    uid_t keyOwner = 0;
  };

  UpdateFeed(Settings settings, HttpGetter& http, const Clock& clock, OsVersionSource& system);

  // Checks and reads the key file, fetches "latest.json" and verifies it.
  Result<UpdateRelease> latest(std::stop_token stop = {}) const;

  // The envelope's signature checked over the raw manifest bytes with the
  // 32-byte Ed25519 `publicKey`, then the release rules at `now`.
  static Result<UpdateRelease> verify(std::string_view data, std::string_view publicKey,
                                      std::chrono::system_clock::time_point now);

  // The release's version when it should be installed; nothing when it is
  // not newer than `installed` or older than `highestSeen`.
  Result<std::optional<UpdateVersion>> eligibleVersion(const UpdateRelease& release,
                                                       const UpdateVersion& installed,
                                                       const std::optional<UpdateVersion>& highestSeen) const;

  // Fetches the release's package into the new file `to` (created
  // exclusively, mode 0600) while hashing it, and keeps the file only when
  // its size and digest are the release's.
  Result<void> download(const UpdateRelease& release, const std::filesystem::path& to,
                        std::stop_token stop = {}) const;

  // GET of `url`: 200 gives the body, at most `limit` bytes; 404 is noFeed.
  Result<std::string> read(const std::string& url, std::uint64_t limit, std::stop_token stop = {}) const;

  // The verdict on a package of `length` bytes whose SHA-256 is `sha256`
  // (lower-case hexadecimal; empty when it could not be made).
  static Result<void> validatePackage(std::uint64_t length, std::string_view sha256, const UpdateRelease& release);

 private:
  Result<std::string> readPublicKey() const;
  // GET of `url` into `receiver`: 200 hands on the body, at most `limit`
  // bytes; 404 is noFeed.
  Result<void> get(const std::string& url, std::uint64_t limit, BodyReceiver& receiver,
                   std::stop_token stop) const;

  Settings settings_;
  HttpGetter& http_;
  const Clock& clock_;
  OsVersionSource& system_;
};

// The case name of a failure ("noFeed", "digestMismatch", ...).
std::string_view failureName(UpdateFeed::Failure failure);
// The case name for the feed's failures, the platform's text otherwise.
std::string describe(const UpdateFeed::Error& error);

}  // namespace vesk
