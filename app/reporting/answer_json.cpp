/*
 * Reads JSON answers member by member, turning each failure into an error value instead of an
 * exception. decodeObject comes first: the member readers take the object it returns, and `record`
 * serves only to name the answer in error texts.
 */
#include "app/reporting/answer_json.h"

#include "common/json_members.h"

namespace vesk {
namespace {

PlatformError decodingError(std::string description) {
  return PlatformError{PlatformError::Kind::decoding, std::move(description), {}};
}

// One text covers a missing member and one of the wrong type, such as: The Acknowledgement answer
// has no boolean "accepted".
PlatformError memberError(std::string_view record, const char* key, std::string_view expected) {
  return decodingError("The " + std::string(record) + " answer has no " + std::string(expected) + " \"" + key + "\".");
}

}  // namespace

Decoded<nlohmann::json> decodeObject(std::string_view body, std::string_view record) {
  // Without exceptions, and without the parser's message: it quotes input.
  auto value = nlohmann::json::parse(body, nullptr, false);
  // A bare array or number is valid JSON but has no named members, so it is refused too.
  if (value.is_discarded() || !value.is_object()) {
    return unexpected(decodingError("The " + std::string(record) + " answer is not a JSON object."));
  }
  return value;
}

Decoded<std::string> stringMember(const nlohmann::json& object, std::string_view record, const char* key) {
  auto text = jsonString(object, key);
  if (!text) return unexpected(memberError(record, key, "string"));
  return std::move(*text);
}

Decoded<std::int64_t> integerMember(const nlohmann::json& object, std::string_view record, const char* key) {
  const auto number = jsonInt64(object, key);
  if (!number) return unexpected(memberError(record, key, "64-bit integer"));
  return *number;
}

Decoded<bool> booleanMember(const nlohmann::json& object, std::string_view record, const char* key) {
  const auto* value = jsonMember(object, key);
  // Nothing is converted: 1 or "true" in place of true is an error.
  if (value == nullptr || !value->is_boolean()) return unexpected(memberError(record, key, "boolean"));
  return value->get<bool>();
}

Decoded<Uuid> uuidMember(const nlohmann::json& object, std::string_view record, const char* key) {
  const auto* value = jsonMember(object, key);
  // get_ref throws when the value is not a string, so the type test has to come before it.
  const auto uuid = value != nullptr && value->is_string() ? Uuid::parse(value->get_ref<const std::string&>())
                                                           : std::nullopt;
  if (!uuid) return unexpected(memberError(record, key, "UUID"));
  return *uuid;
}

std::string encodeCompact(const nlohmann::json& value) {
  // The -1 leaves out line breaks and indentation. The handler is named because dump() throws on
  // invalid UTF-8 by default.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vesk
