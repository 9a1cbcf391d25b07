/*
 * Checks the JSON form of an Identity in both directions and what the decoder refuses. The
 * encoder's text is compared, as parsed JSON, with an object built here by hand, and is then read
 * back with decodeIdentity. The refusals come from a table of texts with a member changed or
 * missing, or broken as a whole. A refusal must be a decoding error and must not quote the secret.
 */
#include "app/reporting/identity_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vesk {
namespace {

constexpr const char* kSecret = "9f8f60264a92a01d2fe69c38d4d41e0760795e47a187fcc9762d21e1f6ef75f2";

// The ID is parsed from lower case, so upper-case letters in the output cannot be a mere echo of
// the input.
Identity sampleIdentity() {
  return {"https://reports.example.com", *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e"), kSecret, 3600};
}

// The members of a valid identity, with one replaced or removed.
std::string identityJson(const char* key = nullptr, std::optional<nlohmann::json> value = std::nullopt) {
  nlohmann::json object = {{"serverUrl", "https://reports.example.com"},
                           {"deviceId", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                           {"deviceSecret", kSecret},
                           {"reportIntervalSeconds", 3600}};
  // A key with a value replaces or adds that member, and a key alone removes it. Passing nullptr
  // as the value is not the same as leaving it out: it makes a JSON null, so the member stays and
  // is null.
  if (key != nullptr) {
    if (value) {
      object[key] = *value;
    } else {
      object.erase(key);
    }
  }
  return object.dump();
}

TEST(IdentityJsonTest, WritesACompactObjectWithTheUuidInUpperCase) {
  const std::string text = encodeIdentity(sampleIdentity());

  // Compares parsed objects, so the order of the members does not matter.
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(identityJson()));
  // No value in the sample contains a space or a line break, so one found here could only be
  // layout.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  EXPECT_NE(text.find("\"0F8FAD5B-D9CB-469F-A165-70867728950E\""), std::string::npos);
}

TEST(IdentityJsonTest, ReadsBackWhatItWrites) {
  const auto decoded = decodeIdentity(encodeIdentity(sampleIdentity()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, sampleIdentity());
}

TEST(IdentityJsonTest, DecodesOnlyCompleteIdentities) {
  struct Case {
    const char* name;
    std::string json;
    bool decodes;
  };
  // 9223372036854775808 is one more than a signed 64-bit integer can hold, yet it fits an unsigned
  // one, which the JSON library parses without complaint; the decoder has to check the range
  // itself. The library sorts members by name, so the first 120 characters of the last row end in
  // the middle of the secret.
  const Case cases[] = {
      // Written by this system.
      {"canonical", identityJson(), true},
      // UUIDs are accepted in either letter case.
      {"lower-case id", identityJson("deviceId", "0f8fad5b-d9cb-469f-a165-70867728950e"), true},
      // Members the record does not name are ignored.
      {"extra member", identityJson("label", "office"), true},
      {"no serverUrl", identityJson("serverUrl"), false},
      {"no deviceId", identityJson("deviceId"), false},
      {"no deviceSecret", identityJson("deviceSecret"), false},
      {"no interval", identityJson("reportIntervalSeconds"), false},
      {"serverUrl not a string", identityJson("serverUrl", 443), false},
      {"deviceId not a UUID", identityJson("deviceId", "0F8FAD5B-D9CB-469F-A165"), false},
      {"deviceSecret null", identityJson("deviceSecret", nullptr), false},
      {"interval as text", identityJson("reportIntervalSeconds", "3600"), false},
      // Integers must be JSON integers.
      {"interval with fraction", identityJson("reportIntervalSeconds", 3600.5), false},
      {"interval beyond 64 bits",
       R"({"serverUrl":"https://a.example","deviceId":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
       R"("deviceSecret":"x","reportIntervalSeconds":9223372036854775808})",
       false},
      {"array", "[" + identityJson() + "]", false},
      {"empty", "", false},
      {"not JSON", std::string("secret=") + kSecret, false},
      {"cut short", identityJson().substr(0, 120), false},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeIdentity(c.json);
    EXPECT_EQ(decoded.hasValue(), c.decodes) << c.name;
    if (decoded) continue;
    EXPECT_EQ(decoded.error().kind, PlatformError::Kind::decoding) << c.name;
    // The item's data holds the secret; no error text may repeat it.
    EXPECT_EQ(decoded.error().description.find(kSecret), std::string::npos) << c.name;
    // Looks for the last 44 of the 64 digits on their own, to catch an error text that quotes the
    // secret without up to 20 of its leading digits.
    EXPECT_EQ(decoded.error().description.find(kSecret + 20), std::string::npos) << c.name;
  }
}

TEST(IdentityJsonTest, KeepsNegativeAndLargeIntervalsAsWritten) {
  // Only enrolment insists on a positive interval; the record keeps any 64-bit value.
  for (const std::int64_t interval : {std::int64_t{-1}, std::int64_t{9223372036854775807}}) {
    const auto decoded = decodeIdentity(identityJson("reportIntervalSeconds", interval));
    ASSERT_TRUE(decoded) << interval;
    // A detour through double would show here: 9223372036854775807 has no exact double and would
    // be rounded to 9223372036854775808.
    EXPECT_EQ(decoded->reportIntervalSeconds, interval);
  }
}

}  // namespace
}  // namespace vesk
