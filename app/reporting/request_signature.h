#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/reporting/report_api_error.h"
#include "common/random.h"

// Hexadecimal, random values and the signature of a report upload.
namespace vesk::report_api {

using DeviceKey = std::array<std::uint8_t, 32>;

// Lower-case hexadecimal, two digits per byte, no separators.
std::string hexString(std::span<const std::uint8_t> bytes);
// Exactly 64 lower-case hexadecimal digits as 32 bytes, high digit first.
std::optional<DeviceKey> decodeHexKey(std::string_view text);
// `byteCount` bytes of the random source as hexadecimal; `randomUnavailable`
// when the source fails.
ReportResult<std::string> randomHex(std::size_t byteCount, RandomSource& random);

// The five lines the upload signature covers, joined by LF with none after
// the last: "POST", "/api/v1/reports", the timestamp, the nonce and the
// SHA-256 of the body in hexadecimal.
std::string canonicalRequestText(std::string_view body, std::string_view timestamp, std::string_view nonce);
// HMAC-SHA256 of the canonical text under the decoded device secret, in
// hexadecimal; `invalidConfiguration` when the secret is not a 64-digit key.
ReportResult<std::string> signature(std::string_view body, std::string_view timestamp, std::string_view nonce,
                                    std::string_view deviceSecret);

}  // namespace vesk::report_api
