#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.h"
#include "common/platform_error.h"
#include "common/uuid.h"

namespace vesk {

// Reading the server's JSON answers: every member a record names is
// required and of its JSON type, other members are ignored. Errors are
// PlatformError `decoding`; their texts name the record and the member but
// never quote the answer, which may hold a device secret.
template <typename T>
using Decoded = Expected<T, PlatformError>;

Decoded<nlohmann::json> decodeObject(std::string_view body, std::string_view record);
Decoded<std::string> stringMember(const nlohmann::json& object, std::string_view record, const char* key);
// A JSON integer (no fraction, no exponent) within 64 bits.
Decoded<std::int64_t> integerMember(const nlohmann::json& object, std::string_view record, const char* key);
Decoded<bool> booleanMember(const nlohmann::json& object, std::string_view record, const char* key);
// A canonical UUID string in either letter case.
Decoded<Uuid> uuidMember(const nlohmann::json& object, std::string_view record, const char* key);

// Compact JSON of a request body. Text that is not UTF-8 is sent with
// replacement characters instead of failing.
std::string encodeCompact(const nlohmann::json& value);

}  // namespace vesk
