/*
 * Converts an identity to JSON text and back. Decoding takes the members one at a time and stops
 * at the first that is absent or unusable, so the caller gets either a complete identity or one
 * error naming that member. Both directions spell out the member names, which must stay equal, or
 * items already stored no longer decode.
 */
#include "app/reporting/identity_json.h"

#include "common/json_members.h"

#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace vesk {
namespace {

Unexpected<PlatformError> decodingError(std::string description) {
  return {PlatformError{PlatformError::Kind::decoding, std::move(description), {}}};
}

// Built from the key and type names alone, never from a value: missing("deviceId", "UUID") gives:
// The device identity has no UUID "deviceId".
std::string missing(const char* key, const char* type) {
  return std::string("The device identity has no ") + type + " \"" + key + "\".";
}

}  // namespace

std::string encodeIdentity(const Identity& identity) {
  const nlohmann::json object = {
      {"serverUrl", identity.serverUrl},
      {"deviceId", identity.deviceId.upperText()},
      {"deviceSecret", identity.deviceSecret},
      {"reportIntervalSeconds", identity.reportIntervalSeconds},
  };
  // Strings that are not UTF-8 are replaced rather than thrown over.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Expected<Identity, PlatformError> decodeIdentity(std::string_view json) {
  // No exceptions and no parser messages: those quote the input.
  const auto object = nlohmann::json::parse(json, nullptr, false);
  // With exceptions off, a syntax error comes back as a discarded value, so this test must precede
  // the member lookups.
  if (object.is_discarded() || !object.is_object()) {
    return decodingError("The device identity is not a JSON object.");
  }
  Identity identity;
  auto serverUrl = jsonString(object, "serverUrl");
  if (!serverUrl) return decodingError(missing("serverUrl", "string"));
  identity.serverUrl = std::move(*serverUrl);

  const auto deviceIdText = jsonString(object, "deviceId");
  // Absent text and text that is no UUID both end as nullopt and share one error.
  const auto deviceId = deviceIdText ? Uuid::parse(*deviceIdText) : std::nullopt;
  if (!deviceId) return decodingError(missing("deviceId", "UUID"));
  identity.deviceId = *deviceId;

  auto deviceSecret = jsonString(object, "deviceSecret");
  if (!deviceSecret) return decodingError(missing("deviceSecret", "string"));
  identity.deviceSecret = std::move(*deviceSecret);

  // No range is applied to the number here.
  const auto interval = jsonInt64(object, "reportIntervalSeconds");
  if (!interval) return decodingError(missing("reportIntervalSeconds", "64-bit integer"));
  identity.reportIntervalSeconds = *interval;
  return identity;
}

}  // namespace vesk
