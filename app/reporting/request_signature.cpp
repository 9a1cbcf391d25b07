/*
 * Signs report uploads: the body is hashed, its digest joins the timestamp and nonce in a
 * canonical text, and HMAC-SHA256 runs over that text under the key decoded from the device
 * secret. Failures come back as error values for the caller to check.
 */
#include "app/reporting/request_signature.h"

#include <vector>

#include "app/reporting/hmac_sha256.h"
#include "common/digest.h"
#include "common/hex.h"

namespace vesk::report_api {
namespace {

}  // namespace

std::string hexString(std::span<const std::uint8_t> bytes) {
  return lowerHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<DeviceKey> decodeHexKey(std::string_view text) {
  DeviceKey key{};
  if (!decodeLowerHex(text, key)) return std::nullopt;
  return key;
}

ReportResult<std::string> randomHex(std::size_t byteCount, RandomSource& random) {
  // The text is twice as long as the count: 16 bytes give 32 digits.
  std::vector<std::uint8_t> bytes(byteCount);
  if (!random.fill(bytes)) return unexpected(ReportError(ReportFailure::of(ReportFailure::Kind::randomUnavailable)));
  return hexString(bytes);
}

std::string canonicalRequestText(std::string_view body, std::string_view timestamp, std::string_view nonce) {
  // Fixed method and path: a base URL carries no path, so uploads always
  // go to this one.
  std::string text = "POST\n/api/v1/reports\n";
  // Every byte counts here: one extra line feed after the digest would change the whole signature.
  text.append(timestamp).append("\n").append(nonce).append("\n").append(sha256Hex(body));
  return text;
}

ReportResult<std::string> signature(std::string_view body, std::string_view timestamp, std::string_view nonce,
                                    std::string_view deviceSecret) {
  const auto key = decodeHexKey(deviceSecret);
  // A malformed secret ends here, before the body is hashed.
  if (!key) return unexpected(ReportError(ReportFailure::of(ReportFailure::Kind::invalidConfiguration)));
  const auto code = hmacSha256(*key, canonicalRequestText(body, timestamp, nonce));
  if (!code) {
    return unexpected(ReportError(PlatformError{PlatformError::Kind::cryptography, "HMAC-SHA256 failed.", {}}));
  }
  return hexString(*code);
}

}  // namespace vesk::report_api
