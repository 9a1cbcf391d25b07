#include "common/update/update_feed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "common/iso8601.h"
#include "common/json_members.h"
#include "common/small_file.h"
#include "common/update/base64.h"
#include "common/update/package_file.h"
#include "common/utf8.h"

namespace vesk {

// Where a 200 response's body goes.
class BodyReceiver {
 public:
  virtual ~BodyReceiver() = default;
  // The announced length, already within the limit.
  virtual void expect(std::uint64_t /*length*/) {}
  // False ends the transfer; the receiver knows why.
  virtual bool take(std::string_view bytes) = 0;
};

namespace {

using Error = UpdateFeed::Error;
using Failure = UpdateFeed::Failure;

// The key file: 44 base64 characters of a 32-byte key and one newline.
constexpr off_t kKeyFileSize = 45;
constexpr std::size_t kKeySize = 32;

Unexpected<Error> fail(Failure failure) { return {Error(failure)}; }

Unexpected<Error> platform(PlatformError::Kind kind, std::string description, std::error_code code = {}) {
  return {Error(PlatformError{kind, std::move(description), code})};
}

Unexpected<Error> fileError(const std::filesystem::path& path, std::error_code code) {
  return unexpected(Error(PlatformError::fileSystem(path, code)));
}

Unexpected<Error> decodingError(std::string description) {
  return platform(PlatformError::Kind::decoding, std::move(description));
}

std::string openSslError(std::string_view what) {
  std::string text(what);
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char buffer[256] = {};
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += std::string(": ") + buffer;
  }
  ERR_clear_error();
  return text;
}

std::string_view trimKeyText(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// A JSON text as an object; nothing for anything else, including text that
// is not valid UTF-8.
std::optional<nlohmann::json> parseObject(std::string_view text) {
  try {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Expected<UpdateEnvelope, Error> decodeEnvelope(std::string_view data) {
  const auto object = parseObject(data);
  if (!object) return decodingError("The update feed is not a JSON object.");
  UpdateEnvelope envelope;
  for (const auto& [key, target] : {std::pair{"manifest", &envelope.manifest}, std::pair{"signature", &envelope.signature}}) {
    const auto text = jsonString(*object, key);
    if (!text) return decodingError(std::string("The update feed has no string \"") + key + "\".");
    auto bytes = decodeBase64(*text);
    if (!bytes) return decodingError(std::string("The update feed's \"") + key + "\" is not valid base64.");
    *target = std::move(*bytes);
  }
  return envelope;
}

Expected<UpdateRelease, Error> decodeRelease(std::string_view manifest) {
  const auto object = parseObject(manifest);
  if (!object) return decodingError("The release manifest is not a JSON object.");
  UpdateRelease release;
  for (const auto& [key, target] : {std::pair{"version", &release.version},
                                    std::pair{"minimumMacOS", &release.minimumMacOS},
                                    std::pair{"sha256", &release.sha256}}) {
    auto text = jsonString(*object, key);
    if (!text) return decodingError(std::string("The release manifest has no string \"") + key + "\".");
    *target = std::move(*text);
  }
  const auto byteCount = jsonInt64(*object, "byteCount");
  if (!byteCount) return decodingError("The release manifest has no 64-bit integer \"byteCount\".");
  release.byteCount = *byteCount;
  const auto expiresText = jsonString(*object, "expiresAt");
  const auto expiresAt = expiresText ? parseInternetDateTime(*expiresText) : std::nullopt;
  if (!expiresAt) return decodingError("The release manifest has no ISO 8601 date \"expiresAt\".");
  release.expiresAt = *expiresAt;
  return release;
}

bool isLowerHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return hexDigitValue(c, HexLetters::lowerOnly) >= 0;
         });
}

bool byteCountInRange(std::int64_t byteCount) { return byteCount >= 1 && byteCount <= UpdateFeed::kMaxByteCount; }

class InMemoryBody final : public BodyReceiver {
 public:
  // The body is kept once, in place: no regrowth when the size is known.
  void expect(std::uint64_t length) override { body.reserve(static_cast<std::size_t>(length)); }
  bool take(std::string_view bytes) override {
    body.append(bytes);
    return true;
  }
  std::string body;
};

class FileBody final : public BodyReceiver {
 public:
  explicit FileBody(PackageFile& file) : file_(file) {}
  bool take(std::string_view bytes) override { return file_.append(bytes); }

 private:
  PackageFile& file_;
};

// Hands a 200 response's body on up to a hard limit, never a byte beyond
// it, and turns every other answer into the feed's failure as soon as its
// head arrives.
class CappedBody final : public HttpResponseSink {
 public:
  CappedBody(std::uint64_t limit, BodyReceiver& receiver) : limit_(limit), receiver_(receiver) {}

  bool head(int status, std::optional<std::uint64_t> contentLength) override {
    headSeen_ = true;
    if (status == 404) return stop(Failure::noFeed);
    if (status != 200) return stop(Failure::download);
    if (contentLength && *contentLength > limit_) return stop(Failure::download);
    if (contentLength) receiver_.expect(*contentLength);
    return true;
  }

  bool body(std::string_view bytes) override {
    if (bytes.size() > limit_ - received_) return stop(Failure::download);
    received_ += bytes.size();
    return receiver_.take(bytes);
  }

  bool headSeen() const { return headSeen_; }
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  bool stop(Failure failure) {
    failure_ = failure;
    return false;
  }

  std::uint64_t limit_;
  std::uint64_t received_ = 0;
  BodyReceiver& receiver_;
  bool headSeen_ = false;
  std::optional<Failure> failure_;
};

}  // namespace

UpdateFeed::UpdateFeed(Settings settings, HttpGetter& http, const Clock& clock, OsVersionSource& system)
    : settings_(std::move(settings)), http_(http), clock_(clock), system_(system) {}

UpdateFeed::Result<std::string> UpdateFeed::readPublicKey() const {
  const auto path = settings_.directory / kKeyFileName;
  // The entry itself is judged: a link is refused, never followed.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fileError(path, {errno, std::generic_category()});
  if (!S_ISREG(info.st_mode) || info.st_uid != settings_.keyOwner || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      info.st_size != kKeyFileSize) {
    return fail(Failure::invalidKey);
  }

  const auto fd = openForReading(path, SymbolicLinks::refuse);
  if (!fd) return fileError(path, {fd.error(), std::generic_category()});
  // The file read must be the one just judged, not one swapped in since.
  struct stat opened {};
  if (::fstat(fd->get(), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
    return fail(Failure::invalidKey);
  }
  const auto read = readUpTo(*fd, static_cast<std::size_t>(kKeyFileSize));
  if (!read && read.error() == EFBIG) return fail(Failure::invalidKey);
  if (!read) return fileError(path, {read.error(), std::generic_category()});
  const std::string& text = *read;
  if (!isValidUtf8(text)) return fileError(path, std::make_error_code(std::errc::illegal_byte_sequence));

  auto key = decodeBase64(trimKeyText(text));
  if (!key || key->size() != kKeySize) return fail(Failure::invalidKey);
  return std::move(*key);
}

UpdateFeed::Result<UpdateRelease> UpdateFeed::latest(std::stop_token stop) const {
  auto key = readPublicKey();
  if (!key) return unexpected(std::move(key).error());
  auto body = read(settings_.origin + "latest.json", kFeedLimit, stop);
  if (!body) return unexpected(std::move(body).error());
  return verify(*body, *key, clock_.now());
}

UpdateFeed::Result<UpdateRelease> UpdateFeed::verify(std::string_view data, std::string_view publicKey,
                                                     std::chrono::system_clock::time_point now) {
  auto envelope = decodeEnvelope(data);
  if (!envelope) return unexpected(std::move(envelope).error());

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                  publicKey.size()),
      EVP_PKEY_free);
  if (!key) {
    return platform(PlatformError::Kind::cryptography, openSslError("The update public key was refused"));
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return platform(PlatformError::Kind::cryptography, openSslError("Ed25519 verification could not start"));
  }
  // The signed message is the manifest's raw bytes, nothing else.
  const auto& signature = envelope->signature;
  const auto& manifest = envelope->manifest;
  const int verified =
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size());
  ERR_clear_error();
  if (verified != 1) return fail(Failure::invalidSignature);

  auto release = decodeRelease(manifest);
  if (!release) return release;
  if (!UpdateVersion::parse(release->version) || !UpdateVersion::parse(release->minimumMacOS) ||
      !isLowerHexDigest(release->sha256) || !byteCountInRange(release->byteCount) || release->expiresAt <= now ||
      release->expiresAt - now > kMaxLifetime) {
    return fail(Failure::invalidRelease);
  }
  return release;
}

UpdateFeed::Result<std::optional<UpdateVersion>> UpdateFeed::eligibleVersion(
    const UpdateRelease& release, const UpdateVersion& installed, const std::optional<UpdateVersion>& highestSeen) const {
  const auto version = UpdateVersion::parse(release.version);
  const auto minimum = UpdateVersion::parse(release.minimumMacOS);
  if (!version || !minimum) return fail(Failure::invalidRelease);
  if (!(*version > installed)) return std::optional<UpdateVersion>();
  // Equal stays eligible so a failed install is offered again; an older
  // release served again (replayed or rolled back) is not.
  if (highestSeen && *version < *highestSeen) return std::optional<UpdateVersion>();

  const auto numbers = system_.runningVersion();
  if (!numbers) return fail(Failure::incompatible);
  const auto running = UpdateVersion::parse(std::to_string(numbers->major) + "." + std::to_string(numbers->minor) +
                                            "." + std::to_string(numbers->patch));
  if (!running || *running < *minimum) return fail(Failure::incompatible);
  return std::optional<UpdateVersion>(*version);
}

UpdateFeed::Result<void> UpdateFeed::download(const UpdateRelease& release, const std::filesystem::path& to,
                                              std::stop_token stop) const {
  const auto version = UpdateVersion::parse(release.version);
  // The size is the read limit, so it must be one a verified release can have.
  if (!version || !byteCountInRange(release.byteCount)) return fail(Failure::invalidRelease);
  // Streamed to its file and hashed on the way, so the package is never
  // held in memory; the file goes again on any failure.
  auto file = PackageFile::create(to);
  if (!file) return fileError(to, file.error());
  FileBody receiver(*file);
  if (auto received = get(settings_.origin + "VeskMonitoring-" + version->description() + ".pkg",
                          static_cast<std::uint64_t>(release.byteCount), receiver, stop);
      !received) {
    return received;
  }
  if (file->error()) return fileError(to, file->error());
  if (auto valid = validatePackage(file->length(), file->finishDigestHex(), release); !valid) return valid;
  file->keep();
  return {};
}

UpdateFeed::Result<std::string> UpdateFeed::read(const std::string& url, std::uint64_t limit,
                                                 std::stop_token stop) const {
  InMemoryBody receiver;
  if (auto received = get(url, limit, receiver, stop); !received) return unexpected(std::move(received).error());
  return std::move(receiver.body);
}

UpdateFeed::Result<void> UpdateFeed::get(const std::string& url, std::uint64_t limit, BodyReceiver& receiver,
                                         std::stop_token stop) const {
  CappedBody sink(limit, receiver);
  const auto error = http_.get(url, sink, stop);
  if (sink.failure()) return fail(*sink.failure());
  if (error) return unexpected(Error(*error));
  if (!sink.headSeen()) return fail(Failure::download);
  return {};
}

UpdateFeed::Result<void> UpdateFeed::validatePackage(std::uint64_t length, std::string_view sha256,
                                                     const UpdateRelease& release) {
  if (release.byteCount < 0 || length != static_cast<std::uint64_t>(release.byteCount) || sha256.empty() ||
      sha256 != release.sha256) {
    return fail(Failure::digestMismatch);
  }
  return {};
}

std::string_view failureName(UpdateFeed::Failure failure) {
  switch (failure) {
    case Failure::noFeed: return "noFeed";
    case Failure::invalidKey: return "invalidKey";
    case Failure::invalidSignature: return "invalidSignature";
    case Failure::invalidRelease: return "invalidRelease";
    case Failure::incompatible: return "incompatible";
    case Failure::download: return "download";
    case Failure::digestMismatch: return "digestMismatch";
  }
  return "unknown";
}

std::string describe(const UpdateFeed::Error& error) {
  if (const auto* failure = std::get_if<Failure>(&error)) return std::string(failureName(*failure));
  return std::get<PlatformError>(error).description;
}

}  // namespace vesk
