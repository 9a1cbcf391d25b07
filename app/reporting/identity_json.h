#pragma once

#include <string>
#include <string_view>

#include "app/reporting/identity.h"
#include "common/expected.h"
#include "common/platform_error.h"

namespace vesk {

// The identity as the compact JSON object the keychain item holds:
// "serverUrl", "deviceId" (upper-case UUID), "deviceSecret",
// "reportIntervalSeconds".
std::string encodeIdentity(const Identity& identity);

// Reads that object back: every member is required and of its JSON type,
// the UUID may be in either letter case, other members are ignored. A
// failure is a decoding error whose text never quotes the data, which
// holds the device secret.
Expected<Identity, PlatformError> decodeIdentity(std::string_view json);

}  // namespace vesk
