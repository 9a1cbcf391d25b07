#include "agent/crash_reports_macos.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "agent/crash_files.h"
#include "common/small_file.h"
#include "common/utf8.h"

namespace vesk {
namespace macos_crash {
namespace {

using Json = nlohmann::json;

// "bug_type" as text: a string unchanged, a number in decimal, else empty.
std::string bugTypeText(const Json& header) {
  const auto it = header.find("bug_type");
  if (it == header.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_number_float()) {
    const double value = it->get<double>();
    // A whole number prints without a fraction (309.0 reads "309").
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
      return std::to_string(static_cast<std::int64_t>(value));
    }
    return Json(value).dump();
  }
  return {};
}

std::optional<std::string_view> stringMember(const Json& header, const char* key) {
  const auto it = header.find(key);
  if (it == header.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

}  // namespace

std::string_view firstLine(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D) return text.substr(0, i);
    // NEL is C2 85; LS and PS are E2 80 A8 and E2 80 A9.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return text.substr(0, i);
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      return text.substr(0, i);
    }
  }
  return text;
}

std::optional<CrashReport> crashReportFromHeader(std::string_view head,
                                                 std::chrono::system_clock::time_point modifiedAt) {
  if (!isValidUtf8(head)) return std::nullopt;
  const Json header = Json::parse(firstLine(head), nullptr, /*allow_exceptions=*/false);
  if (!header.is_object() || bugTypeText(header) != "309") return std::nullopt;
  auto name = stringMember(header, "app_name");
  if (!name) name = stringMember(header, "name");
  return makeCrashReport(name, stringMember(header, "bundleID"), modifiedAt);
}

}  // namespace macos_crash

namespace {

class MacosCrashReportSource final : public CrashReportSource {
 public:
  explicit MacosCrashReportSource(const Paths& paths) : folders_(diagnosticReportFolders(paths)) {}

  PanicFacts panicReports() override {
    PanicFacts facts;
    for (const auto& folder : folders_) {
      facts.anyFolderReadable = facts.anyFolderReadable || crash_files::isReadableFolder(folder);
      for (const auto& entry : crash_files::listFolder(folder)) {
        if (entry.modifiedAt && crash_files::lowerExtension(entry.name) == "panic") {
          facts.entries.push_back({entry.name, *entry.modifiedAt});
        }
      }
    }
    return facts;
  }

  std::optional<std::vector<CrashReport>> crashReports(std::chrono::system_clock::time_point cutoff) override {
    bool available = false;
    std::vector<CrashReport> reports;
    for (const auto& folder : folders_) {
      if (!crash_files::isReadableFolder(folder)) continue;
      available = true;
      for (const auto& entry : crash_files::listFolder(folder)) {
        if (crash_files::lowerExtension(entry.name) != "ips") continue;
        if (!entry.modifiedAt || *entry.modifiedAt < cutoff) continue;
        const auto head = readFilePrefix(entry.path, macos_crash::kHeaderReadLimit);
        if (!head) continue;
        if (auto report = macos_crash::crashReportFromHeader(*head, *entry.modifiedAt)) {
          reports.push_back(std::move(*report));
        }
      }
    }
    if (!available) return std::nullopt;
    return reports;
  }

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace

std::vector<std::filesystem::path> diagnosticReportFolders(const Paths& paths) {
  return {paths.system("/Library/Logs/DiagnosticReports"), paths.home / "Library" / "Logs" / "DiagnosticReports"};
}

std::unique_ptr<CrashReportSource> makeMacosCrashReportSource(const Paths& paths) {
  return std::make_unique<MacosCrashReportSource>(paths);
}

}  // namespace vesk
