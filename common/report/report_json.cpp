#include "common/report/report_json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

#include "common/iso8601.h"
#include "common/utf8.h"

namespace vesk {
namespace {

using Json = nlohmann::json;

void appendIndent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : sanitizeUtf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '/': out.append("\\/"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Writes `"key" : ` at the given level, after the separator from the previous member.
void appendKey(std::string& out, bool& first, int level, std::string_view key) {
  out.append(first ? "\n" : ",\n");
  first = false;
  appendIndent(out, level);
  appendString(out, key);
  out.append(" : ");
}

void appendMetrics(std::string& out, const std::map<std::string, std::string>& metrics, int level) {
  // Keys are sorted after clean-up: replacing invalid bytes can change their
  // order, and two keys can become one (the first, in byte order, is kept).
  std::map<std::string, std::string_view> sorted;
  for (const auto& [key, value] : metrics) sorted.emplace(sanitizeUtf8(key), value);
  if (sorted.empty()) {
    out.append("{}");
    return;
  }
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : sorted) {
    appendKey(out, first, level + 1, key);
    appendString(out, value);
  }
  out.push_back('\n');
  appendIndent(out, level);
  out.push_back('}');
}

void appendCheck(std::string& out, const Check& check, int level) {
  out.push_back('{');
  bool first = true;
  appendKey(out, first, level + 1, "id");
  appendString(out, check.id);
  appendKey(out, first, level + 1, "metrics");
  appendMetrics(out, check.metrics, level + 1);
  appendKey(out, first, level + 1, "status");
  appendString(out, check.status);
  appendKey(out, first, level + 1, "summary");
  appendString(out, check.summary);
  out.push_back('\n');
  appendIndent(out, level);
  out.push_back('}');
}

void appendChecks(std::string& out, const std::vector<Check>& checks, int level) {
  if (checks.empty()) {
    out.append("[]");
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < checks.size(); ++i) {
    out.append(i == 0 ? "\n" : ",\n");
    appendIndent(out, level + 1);
    appendCheck(out, checks[i], level + 1);
  }
  out.push_back('\n');
  appendIndent(out, level);
  out.push_back(']');
}

const std::string* stringMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::optional<std::int64_t> integerValue(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<Check> decodeCheck(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* id = stringMember(value, "id");
  const auto* status = stringMember(value, "status");
  const auto* summary = stringMember(value, "summary");
  const auto metrics = value.find("metrics");
  if (!id || !status || !summary || metrics == value.end() || !metrics->is_object()) return std::nullopt;

  Check check{*id, *status, *summary, {}};
  for (const auto& [key, metric] : metrics->items()) {
    if (!metric.is_string()) return std::nullopt;
    check.metrics.emplace(key, metric.get_ref<const std::string&>());
  }
  return check;
}

std::optional<MonitoringReport> decodeDocument(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  MonitoringReport report;

  const auto version = document.find("schemaVersion");
  if (version == document.end()) return std::nullopt;
  const auto schemaVersion = integerValue(*version);
  if (!schemaVersion) return std::nullopt;
  report.schemaVersion = *schemaVersion;

  const auto* reportId = stringMember(document, "reportId");
  if (!reportId) return std::nullopt;
  const auto uuid = Uuid::parse(*reportId);
  if (!uuid) return std::nullopt;
  report.reportId = *uuid;

  const auto* collectedAt = stringMember(document, "collectedAt");
  if (!collectedAt) return std::nullopt;
  const auto instant = parseInternetDateTime(*collectedAt);
  if (!instant) return std::nullopt;
  report.collectedAt = *instant;

  // An optional member given as null is the same as an absent one.
  if (const auto name = document.find("computerName"); name != document.end() && !name->is_null()) {
    if (!name->is_string()) return std::nullopt;
    report.computerName = name->get_ref<const std::string&>();
  }

  const auto checks = document.find("checks");
  if (checks == document.end() || !checks->is_array()) return std::nullopt;
  for (const auto& element : *checks) {
    auto check = decodeCheck(element);
    if (!check) return std::nullopt;
    report.checks.push_back(std::move(*check));
  }
  return report;
}

}  // namespace

std::string encodeReport(const MonitoringReport& report) {
  std::string out = "{";
  bool first = true;
  appendKey(out, first, 1, "checks");
  appendChecks(out, report.checks, 1);
  appendKey(out, first, 1, "collectedAt");
  appendString(out, formatUtcSeconds(report.collectedAt));
  if (report.computerName) {
    appendKey(out, first, 1, "computerName");
    appendString(out, *report.computerName);
  }
  appendKey(out, first, 1, "reportId");
  appendString(out, report.reportId.upperText());
  appendKey(out, first, 1, "schemaVersion");
  out.append(std::to_string(report.schemaVersion));
  out.append("\n}");
  return out;
}

std::optional<MonitoringReport> decodeReport(std::string_view json) {
  // Refused up front, so nothing relies on how the parser treats stray bytes.
  if (!isValidUtf8(json)) return std::nullopt;
  try {
    const Json document = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::nullopt;
    return decodeDocument(document);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vesk
