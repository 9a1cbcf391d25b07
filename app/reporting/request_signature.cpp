#include "app/reporting/request_signature.h"

#include <vector>

#include "app/reporting/hmac_sha256.h"
#include "common/digest.h"

namespace vesk::report_api {
namespace {

int lowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string hexString(std::span<const std::uint8_t> bytes) {
  return lowerHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<DeviceKey> decodeHexKey(std::string_view text) {
  DeviceKey key{};
  if (text.size() != key.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = lowerHexValue(text[2 * i]);
    const int low = lowerHexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

ReportResult<std::string> randomHex(std::size_t byteCount, RandomSource& random) {
  std::vector<std::uint8_t> bytes(byteCount);
  if (!random.fill(bytes)) return unexpected(ReportError(ReportFailure::of(ReportFailure::Kind::randomUnavailable)));
  return hexString(bytes);
}

std::string canonicalRequestText(std::string_view body, std::string_view timestamp, std::string_view nonce) {
  // Fixed method and path: a base URL carries no path, so uploads always
  // go to this one.
  std::string text = "POST\n/api/v1/reports\n";
  text.append(timestamp).append("\n").append(nonce).append("\n").append(sha256Hex(body));
  return text;
}

ReportResult<std::string> signature(std::string_view body, std::string_view timestamp, std::string_view nonce,
                                    std::string_view deviceSecret) {
  const auto key = decodeHexKey(deviceSecret);
  if (!key) return unexpected(ReportError(ReportFailure::of(ReportFailure::Kind::invalidConfiguration)));
  const auto code = hmacSha256(*key, canonicalRequestText(body, timestamp, nonce));
  if (!code) {
    return unexpected(ReportError(PlatformError{PlatformError::Kind::cryptography, "HMAC-SHA256 failed.", {}}));
  }
  return hexString(*code);
}

}  // namespace vesk::report_api
