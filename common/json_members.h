#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk {

// Strict reading of one member of a decoded JSON object: the member must be
// present and of the named type; nothing otherwise.

const nlohmann::json* jsonMember(const nlohmann::json& object, const char* key);
std::optional<std::string> jsonString(const nlohmann::json& object, const char* key);
// A JSON integer that fits in 64 signed bits; fractions, strings and larger
// numbers are not.
std::optional<std::int64_t> jsonInt64(const nlohmann::json& object, const char* key);

}  // namespace vesk
