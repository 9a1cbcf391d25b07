#include "common/report/report_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace vesk {
namespace {

using namespace std::chrono;
using Json = nlohmann::json;

const Uuid kReportId = *Uuid::parse("6F1E2D3C-4B5A-4978-8877-665544332211");
// 2024-05-01T10:20:30.750Z: the sub-second part never reaches the document.
const system_clock::time_point kCollectedAt =
    sys_days{2024y / May / 1} + 10h + 20min + 30s + 750ms;

MonitoringReport fullReport() {
  MonitoringReport report;
  report.reportId = kReportId;
  report.collectedAt = kCollectedAt;
  report.computerName = "B\xC3\xBCro-Mac \xE2\x80\x9CNord\xE2\x80\x9D \xF0\x9F\x96\xA5";
  report.checks = {
      {"os.version", "ok", "macOS 14.5.0", {{"version", "14.5.0"}, {"build", "23F79"}}},
      {"storage.io_errors",
       "error",
       "1 new I/O error on \"Macintosh HD\" \\ disk0s2.\n\tSee the log.",
       {{"windowMinutes", "60"},
        {"observedEvents", "1"},
        {"newEvents", "1"},
        {"events",
         R"([{"eventId":"0123456789abcdef01234567","occurredAt":"2024-05-01T09:15:00.250Z"}])"}}},
      {"system.uptime", "unknown", "Uptime unavailable \x01.", {}},
  };
  return report;
}

// The encoded "summary" of a single check holding `summary`: the JSON string literal.
std::string encodedSummary(const std::string& summary) {
  MonitoringReport report;
  report.checks = {{"x", "ok", summary, {}}};
  const std::string document = encodeReport(report);
  const std::string marker = "\"summary\" : ";
  const auto start = document.find(marker);
  if (start == std::string::npos) return "<no summary>";
  const auto end = document.find('\n', start);
  return document.substr(start + marker.size(), end - start - marker.size());
}

TEST(ReportJsonTest, WritesTheExactPrettyDocument) {
  EXPECT_EQ(encodeReport(fullReport()), test::readFixture("report/full_report.expected.json"));
}

TEST(ReportJsonTest, WritesEmptyChecksAndNoComputerNameKey) {
  MonitoringReport report;
  report.schemaVersion = -7;
  EXPECT_EQ(encodeReport(report),
            "{\n"
            "  \"checks\" : [],\n"
            "  \"collectedAt\" : \"1970-01-01T00:00:00Z\",\n"
            "  \"reportId\" : \"00000000-0000-0000-0000-000000000000\",\n"
            "  \"schemaVersion\" : -7\n"
            "}");
  const auto decoded = decodeReport(encodeReport(report));
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->computerName);
}

TEST(ReportJsonTest, EscapesStringsAsJsonRequiresAndSlashes) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const Case cases[] = {
      {"a/b//c", R"("a\/b\/\/c")"},                        // every solidus escaped
      {"say \"hi\"", R"("say \"hi\"")"},                   // quotation mark
      {"C:\\Temp", R"("C:\\Temp")"},                       // backslash
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},                   // short escapes
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},  // other controls, lower-case hex
      {"\x7f", "\"\x7f\""},                                // DEL is not a control for JSON
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},  // raw UTF-8
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},              // invalid byte becomes U+FFFD
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},                    // truncated sequence: one U+FFFD
      {"", R"("")"},                                       // empty text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodedSummary(c.text), c.encoded) << c.text;
  }
}

TEST(ReportJsonTest, SortsMetricKeysByBytesAfterCleaningThem) {
  MonitoringReport report;
  report.checks = {{"x",
                    "ok",
                    "s",
                    {{"b", "1"},
                     {"a/1", "2"},
                     {"\xC3\xA9", "3"},        // é, C3 A9
                     {"\xC0x", "4"},           // becomes EF BF BD 78: now after é
                     {"\xFE", "5"},            // both become U+FFFD: the first is kept
                     {"\xFF", "6"}}}};
  const std::string document = encodeReport(report);
  EXPECT_NE(document.find("      \"metrics\" : {\n"
                          "        \"a\\/1\" : \"2\",\n"
                          "        \"b\" : \"1\",\n"
                          "        \"\xC3\xA9\" : \"3\",\n"
                          "        \"\xEF\xBF\xBD\" : \"5\",\n"
                          "        \"\xEF\xBF\xBDx\" : \"4\"\n"
                          "      },\n"),
            std::string::npos)
      << document;
}

TEST(ReportJsonTest, RoundTripKeepsEverythingButSubSeconds) {
  const MonitoringReport original = fullReport();
  const auto decoded = decodeReport(encodeReport(original));
  ASSERT_TRUE(decoded);

  MonitoringReport expected = original;
  expected.collectedAt = floor<seconds>(original.collectedAt);
  EXPECT_EQ(*decoded, expected);
}

TEST(ReportJsonTest, RecordListMetricDecodesAsPlainString) {
  const auto decoded = decodeReport(encodeReport(fullReport()));
  ASSERT_TRUE(decoded);
  const std::string& events = decoded->checks.at(1).metrics.at("events");
  EXPECT_EQ(Json::parse(events),
            Json::parse(R"([{"eventId":"0123456789abcdef01234567",
                             "occurredAt":"2024-05-01T09:15:00.250Z"}])"));
}

// A valid document, as the reader sees it, for the rejection cases to spoil.
Json validDocument() {
  return Json::parse(R"({
    "schemaVersion": 1,
    "reportId": "6F1E2D3C-4B5A-4978-8877-665544332211",
    "collectedAt": "2024-05-01T10:20:30Z",
    "computerName": "Office Mac",
    "checks": [{"id": "os.version", "status": "ok", "summary": "macOS 14.5.0",
                "metrics": {"version": "14.5.0"}}]
  })");
}

TEST(ReportJsonTest, AcceptsValidVariants) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::function<void(const MonitoringReport&)> verify;
  };
  const Case cases[] = {
      {"largest schema version", [](Json& d) { d["schemaVersion"] = INT64_MAX; },
       [](const MonitoringReport& r) { EXPECT_EQ(r.schemaVersion, INT64_MAX); }},
      {"smallest schema version", [](Json& d) { d["schemaVersion"] = INT64_MIN; },
       [](const MonitoringReport& r) { EXPECT_EQ(r.schemaVersion, INT64_MIN); }},
      {"lower-case report id", [](Json& d) { d["reportId"] = "6f1e2d3c-4b5a-4978-8877-665544332211"; },
       [](const MonitoringReport& r) { EXPECT_EQ(r.reportId, kReportId); }},
      {"offset instead of Z", [](Json& d) { d["collectedAt"] = "2024-05-01T12:20:30+02:00"; },
       [](const MonitoringReport& r) { EXPECT_EQ(r.collectedAt, floor<seconds>(kCollectedAt)); }},
      {"no computer name", [](Json& d) { d.erase("computerName"); },
       [](const MonitoringReport& r) { EXPECT_FALSE(r.computerName); }},
      {"computer name null", [](Json& d) { d["computerName"] = nullptr; },
       [](const MonitoringReport& r) { EXPECT_FALSE(r.computerName); }},
      {"no checks", [](Json& d) { d["checks"] = Json::array(); },
       [](const MonitoringReport& r) { EXPECT_TRUE(r.checks.empty()); }},
      {"empty metrics", [](Json& d) { d["checks"][0]["metrics"] = Json::object(); },
       [](const MonitoringReport& r) { EXPECT_TRUE(r.checks.at(0).metrics.empty()); }},
      {"unknown keys at report and check level",
       [](Json& d) {
         d["futureField"] = {{"nested", Json::array({1, 2})}};
         d["checks"][0]["severity"] = 3;
       },
       [](const MonitoringReport& r) {
         EXPECT_EQ(r.computerName, "Office Mac");
         EXPECT_EQ(r.checks.at(0), (Check{"os.version", "ok", "macOS 14.5.0", {{"version", "14.5.0"}}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json document = validDocument();
    c.change(document);
    const auto decoded = decodeReport(document.dump());
    ASSERT_TRUE(decoded);
    c.verify(*decoded);
  }
}

TEST(ReportJsonTest, RejectsDocumentsThatDoNotFit) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  const auto check = [](Json& d) -> Json& { return d["checks"][0]; };
  const Case cases[] = {
      {"no schemaVersion", [](Json& d) { d.erase("schemaVersion"); }},
      {"no reportId", [](Json& d) { d.erase("reportId"); }},
      {"no collectedAt", [](Json& d) { d.erase("collectedAt"); }},
      {"no checks", [](Json& d) { d.erase("checks"); }},
      {"check without id", [&](Json& d) { check(d).erase("id"); }},
      {"check without status", [&](Json& d) { check(d).erase("status"); }},
      {"check without summary", [&](Json& d) { check(d).erase("summary"); }},
      {"check without metrics", [&](Json& d) { check(d).erase("metrics"); }},
      {"schemaVersion as text", [](Json& d) { d["schemaVersion"] = "1"; }},
      {"schemaVersion fractional", [](Json& d) { d["schemaVersion"] = 1.5; }},
      {"schemaVersion as float", [](Json& d) { d["schemaVersion"] = 1.0; }},
      {"schemaVersion beyond int64", [](Json& d) { d["schemaVersion"] = UINT64_C(9223372036854775808); }},
      {"schemaVersion null", [](Json& d) { d["schemaVersion"] = nullptr; }},
      {"reportId not a UUID", [](Json& d) { d["reportId"] = "not-a-uuid"; }},
      {"reportId without hyphens", [](Json& d) { d["reportId"] = "6F1E2D3C4B5A49788877665544332211"; }},
      {"reportId in braces", [](Json& d) { d["reportId"] = "{6F1E2D3C-4B5A-4978-8877-665544332211}"; }},
      {"reportId as number", [](Json& d) { d["reportId"] = 42; }},
      {"collectedAt fractional", [](Json& d) { d["collectedAt"] = "2024-05-01T10:20:30.500Z"; }},
      {"collectedAt without zone", [](Json& d) { d["collectedAt"] = "2024-05-01T10:20:30"; }},
      {"collectedAt date only", [](Json& d) { d["collectedAt"] = "2024-05-01"; }},
      {"collectedAt past the clock", [](Json& d) { d["collectedAt"] = "9999-12-31T23:59:59Z"; }},
      {"collectedAt as number", [](Json& d) { d["collectedAt"] = 1714558830; }},
      {"computerName as number", [](Json& d) { d["computerName"] = 42; }},
      {"checks as object", [](Json& d) { d["checks"] = Json::object(); }},
      {"check as text", [](Json& d) { d["checks"] = Json::array({"os.version"}); }},
      {"id as number", [&](Json& d) { check(d)["id"] = 1; }},
      {"status null", [&](Json& d) { check(d)["status"] = nullptr; }},
      {"summary as array", [&](Json& d) { check(d)["summary"] = Json::array(); }},
      {"metrics as array", [&](Json& d) { check(d)["metrics"] = Json::array(); }},
      {"metrics null", [&](Json& d) { check(d)["metrics"] = nullptr; }},
      {"number inside metrics", [&](Json& d) { check(d)["metrics"]["count"] = 3; }},
      {"boolean inside metrics", [&](Json& d) { check(d)["metrics"]["enabled"] = true; }},
      {"null inside metrics", [&](Json& d) { check(d)["metrics"]["state"] = nullptr; }},
  };
  for (const auto& c : cases) {
    Json document = validDocument();
    c.change(document);
    EXPECT_FALSE(decodeReport(document.dump())) << c.what;
  }
}

TEST(ReportJsonTest, RejectsTextThatIsNotAReportObject) {
  const std::string valid = validDocument().dump();
  // The same document with raw bytes spliced into the computer name.
  const auto withName = [&](std::string_view name) {
    std::string text = valid;
    const auto at = text.find("Office Mac");
    return text.replace(at, 10, name);
  };
  ASSERT_TRUE(decodeReport(valid));
  ASSERT_TRUE(decodeReport(withName("Caf\xC3\xA9")));
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty text", ""},
      {"array at top level", "[" + valid + "]"},
      {"string at top level", R"("report")"},
      {"null at top level", "null"},
      {"truncated", valid.substr(0, valid.size() - 1)},
      {"trailing garbage", valid + " x"},
      {"invalid byte in a string", withName("Caf\xFF")},
      {"surrogate bytes in a string", withName("\xED\xA0\x80")},
      {"single quotes", "{'schemaVersion': 1}"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeReport(c.text)) << c.what;
  }
}

}  // namespace
}  // namespace vesk
