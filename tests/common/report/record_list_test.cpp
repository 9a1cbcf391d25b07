#include "common/report/record_list.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/report/report_json.h"

namespace vesk {
namespace {

TEST(RecordListTest, EncodesCompactArrays) {
  struct Case {
    std::vector<Record> records;
    std::string expected;
  };
  const Case cases[] = {
      // no records
      {{}, "[]"},
      // an empty record
      {{{}}, "[{}]"},
      // keys in byte order, no whitespace
      {{{{"occurredAt", "2024-05-01T10:20:30.123Z"}, {"eventId", "0123456789abcdef01234567"}}},
       R"([{"eventId":"0123456789abcdef01234567","occurredAt":"2024-05-01T10:20:30.123Z"}])"},
      // several records keep their order
      {{{{"type", "wifi"}}, {{"type", "ethernet"}, {"state", "connected"}}},
       R"([{"type":"wifi"},{"state":"connected","type":"ethernet"}])"},
      // JSON escapes; the slash stays as is (the report escapes it later)
      {{{{"name", "a/b \"q\" \\ \n\x01"}}}, R"([{"name":"a/b \"q\" \\ \n\u0001"}])"},
      // non-ASCII stays raw UTF-8
      {{{{"name", "Caf\xC3\xA9 \xF0\x9F\x98\x80"}}}, "[{\"name\":\"Caf\xC3\xA9 \xF0\x9F\x98\x80\"}]"},
      // invalid bytes in values and keys become U+FFFD instead of failing
      {{{{"name", "App\xFF"}, {"k\xC0", "v"}}},
       "[{\"k\xEF\xBF\xBD\":\"v\",\"name\":\"App\xEF\xBF\xBD\"}]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeRecordList(c.records), c.expected);
  }
}

TEST(RecordListTest, SurvivesTheReportAsPlainText) {
  const std::vector<Record> records = {
      {{"name", "Safari"}, {"bundleID", "com.apple.Safari"}, {"count", "3"},
       {"latestOccurredAt", "2024-05-01T10:20:30Z"}},
      {{"name", "Mail/\"Beta\""}, {"bundleID", "com.apple.mail"}, {"count", "2"},
       {"latestOccurredAt", "2024-05-01T09:00:00Z"}},
  };
  const std::string list = encodeRecordList(records);

  MonitoringReport report;
  report.checks = {{"applications.crashes", "warning", "s", {{"crashedApps", list}}}};
  const std::string document = encodeReport(report);
  // The outer document escapes the list like any other text.
  EXPECT_NE(document.find(R"("crashedApps" : "[{\"bundleID\":\"com.apple.Safari\")"), std::string::npos);
  EXPECT_NE(document.find(R"(Mail\/\\\"Beta\\\")"), std::string::npos);

  const auto decoded = decodeReport(document);
  ASSERT_TRUE(decoded);
  const std::string& text = decoded->checks.at(0).metrics.at("crashedApps");
  EXPECT_EQ(text, list);
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json(records));
}

}  // namespace
}  // namespace vesk
