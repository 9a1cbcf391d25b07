#pragma once

#include <cstdint>
#include <string>

#include "common/uuid.h"

namespace vesk {

// The credentials of one enrolled Mac: issued by the reporting server, kept
// in the keychain, used to sign uploads.
struct Identity {
  std::string serverUrl;     // validated https origin, path empty or "/"
  Uuid deviceId;             // server-assigned
  std::string deviceSecret;  // 64 lower-case hex digits: the 32-byte signing key
  std::int64_t reportIntervalSeconds = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

}  // namespace vesk
