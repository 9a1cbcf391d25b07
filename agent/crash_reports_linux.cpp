#include "agent/crash_reports_linux.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/crash_files.h"
#include "agent/tool_output.h"
#include "agent/tool_paths.h"
#include "common/decimal.h"
#include "common/small_file.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vesk {
namespace linux_crash {
namespace {

using Json = nlohmann::json;
using Time = std::chrono::system_clock::time_point;

// Microseconds beyond this (year 2255) would overflow the clock.
constexpr std::uint64_t kMaxMicroseconds = 9'000'000'000'000'000ULL;

// `text` matches `pattern`, where "9" stands for any digit.
bool matchesDigits(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == '9' ? !isAsciiDigit(text[i]) : text[i] != pattern[i]) return false;
  }
  return true;
}

std::optional<Time> fromMicroseconds(std::uint64_t micros) {
  if (micros == 0 || micros > kMaxMicroseconds) return std::nullopt;
  return Time(std::chrono::duration_cast<Time::duration>(std::chrono::microseconds(micros)));
}

std::optional<Time> microsecondsValue(const Json& value) {
  if (value.is_number_unsigned()) return fromMicroseconds(value.get<std::uint64_t>());
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto parsed = parseSignedDecimal(text, 1, static_cast<std::int64_t>(kMaxMicroseconds));
    if (parsed) return fromMicroseconds(static_cast<std::uint64_t>(*parsed));
  }
  return std::nullopt;
}

// A journal field's text: a string, the first of repeated values, or the
// byte array the journal prints for a value that is not valid UTF-8.
std::optional<std::string> journalText(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (!it->is_array() || it->empty()) return std::nullopt;
  if ((*it)[0].is_string()) return (*it)[0].get<std::string>();
  std::string bytes;
  for (const auto& byte : *it) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return std::nullopt;
    bytes += static_cast<char>(byte.get<std::uint64_t>());
  }
  return sanitizeUtf8(bytes);
}

std::string_view baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An executable path stands in for the bundle identifier, its last
// component for the application's name.
CrashReport reportForExecutable(std::optional<std::string_view> executable, std::optional<std::string_view> fallbackName,
                                Time date) {
  std::optional<std::string_view> name = fallbackName;
  if (executable && !trimWhitespace(baseName(*executable)).empty()) name = baseName(*executable);
  return makeCrashReport(name, executable, date);
}

std::string sinceArgument(Time cutoff) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(cutoff.time_since_epoch()).count();
  return "--since=@" + std::to_string(seconds);
}

// Group and others may not write.
bool writableByOwnerOnly(std::uint32_t mode) { return (mode & 022) == 0; }

}  // namespace

bool isTrustedKdumpFolder(const EntryFacts& entry, std::uint32_t systemOwner) {
  return entry.kind == EntryFacts::Kind::directory && entry.owner == systemOwner && writableByOwnerOnly(entry.mode);
}

bool isTrustedApportReport(std::string_view name, const EntryFacts& entry, std::uint32_t systemOwner) {
  if (entry.kind != EntryFacts::Kind::regularFile || entry.links != 1 || !writableByOwnerOnly(entry.mode)) {
    return false;
  }
  if (entry.owner == systemOwner) return true;
  // "<program path with _ for />.<uid>.crash"
  constexpr std::string_view kSuffix = ".crash";
  if (!name.ends_with(kSuffix)) return false;
  const std::string_view stem = name.substr(0, name.size() - kSuffix.size());
  const auto dot = stem.rfind('.');
  if (dot == std::string_view::npos) return false;
  const auto uid = parseUnsignedDecimal(stem.substr(dot + 1), std::numeric_limits<std::uint32_t>::max());
  return uid && *uid == entry.owner;
}

bool isTrustedCoredumpEntry(std::string_view unit, std::string_view uid) {
  if (uid == "0") return true;
  return startsWith(unit, "systemd-coredump@") && unit.ends_with(".service");
}

bool isKdumpFolderName(std::string_view name) {
  if (matchesDigits(name, "999999999999")) return true;
  constexpr std::string_view kStamp = "-9999-99-99-99:99:99";
  return name.size() > kStamp.size() && matchesDigits(name.substr(name.size() - kStamp.size()), kStamp);
}

bool isPstoreDmesgName(std::string_view name) {
  if (!startsWith(name, "dmesg-")) return false;
  const auto dash = name.rfind('-');
  return dash > 5 && dash + 1 < name.size();
}

std::optional<std::vector<CrashReport>> parseCoredumpctlJson(std::string_view text) {
  const Json list = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) return std::nullopt;
  std::vector<CrashReport> reports;
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    const auto time = element.find("time");
    const auto date = time == element.end() ? std::nullopt : microsecondsValue(*time);
    if (!date) continue;
    const auto exe = element.find("exe");
    std::optional<std::string> executable;
    if (exe != element.end() && exe->is_string()) executable = exe->get<std::string>();
    reports.push_back(reportForExecutable(executable, std::nullopt, *date));
  }
  return reports;
}

std::vector<CrashReport> parseJournalCoredumps(std::string_view text) {
  std::vector<CrashReport> reports;
  for (const auto line : splitLines(text)) {
    const Json entry = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!entry.is_object()) continue;
    std::optional<Time> date;
    for (const char* key : {"COREDUMP_TIMESTAMP", "__REALTIME_TIMESTAMP"}) {
      const auto it = entry.find(key);
      if (!date && it != entry.end()) date = microsecondsValue(*it);
    }
    if (!date) continue;
    if (!isTrustedCoredumpEntry(journalText(entry, "_SYSTEMD_UNIT").value_or(""),
                                journalText(entry, "_UID").value_or(""))) {
      continue;
    }
    const auto exe = journalText(entry, "COREDUMP_EXE");
    const auto comm = journalText(entry, "COREDUMP_COMM");
    reports.push_back(reportForExecutable(exe, comm, *date));
  }
  return reports;
}

std::optional<CrashReport> parseApportReport(std::string_view text, Time modifiedAt) {
  const std::string valid = sanitizeUtf8(text);
  std::optional<std::string_view> problemType, executable, package;
  for (const auto line : splitLines(valid)) {
    // Continuation lines of multi-line values begin with a space.
    if (line.empty() || line.front() == ' ') continue;
    const auto colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    const auto key = line.substr(0, colon);
    const auto value = trimWhitespace(line.substr(colon + 2));
    if (key == "ProblemType" && !problemType) problemType = value;
    if (key == "ExecutablePath" && !executable) executable = value;
    if (key == "Package" && !package) package = value.substr(0, value.find(' '));
  }
  if (problemType != "Crash") return std::nullopt;
  return reportForExecutable(executable, package, modifiedAt);
}

std::vector<std::string> coredumpctlArguments(Time cutoff) {
  return {"--json=short", "--no-pager", sinceArgument(cutoff), "list", "_SYSTEMD_SLICE=" + std::string(kCoredumpSlice)};
}

std::vector<std::string> journalCoredumpArguments(Time cutoff) {
  return {"--output=json",
          "--output-fields=COREDUMP_EXE,COREDUMP_COMM,COREDUMP_TIMESTAMP,_SYSTEMD_UNIT,_UID",
          "--no-pager",
          sinceArgument(cutoff),
          "MESSAGE_ID=" + std::string(kCoredumpMessageId)};
}

}  // namespace linux_crash

namespace {

constexpr std::size_t kApportReadLimit = 65'536;

class LinuxCrashReportSource final : public CrashReportSource {
 public:
  LinuxCrashReportSource(const Paths& paths, ToolRunner& tools, LinuxCrashFolders folders)
      : paths_(paths), tools_(tools), folders_(std::move(folders)) {}

  PanicFacts panicReports() override {
    PanicFacts facts;
    const auto kdump = paths_.system(folders_.kdump);
    const auto pstore = paths_.system(folders_.pstore);
    facts.anyFolderReadable = crash_files::isReadableFolder(kdump) || crash_files::isReadableFolder(pstore);
    const auto owner = systemOwner();
    for (const auto& entry : crash_files::listFolder(kdump)) {
      if (!owner || !entry.modifiedAt || !linux_crash::isKdumpFolderName(entry.name)) continue;
      struct stat info {};
      if (::lstat(entry.path.c_str(), &info) != 0) continue;
      if (linux_crash::isTrustedKdumpFolder(entryFacts(info), *owner)) {
        facts.entries.push_back({entry.name, *entry.modifiedAt});
      }
    }
    for (const auto& entry : crash_files::listFolder(pstore)) {
      if (entry.modifiedAt && linux_crash::isPstoreDmesgName(entry.name)) {
        facts.entries.push_back({entry.name, *entry.modifiedAt});
      }
    }
    return facts;
  }

  std::optional<std::vector<CrashReport>> crashReports(std::chrono::system_clock::time_point cutoff) override {
    auto reports = coredumps(cutoff);
    const bool fromCoredumps = reports.has_value();
    if (!reports) reports.emplace();
    const auto apport = paths_.system(folders_.apport);
    if (!crash_files::isReadableFolder(apport)) {
      if (!fromCoredumps) return std::nullopt;
      return reports;
    }
    const auto owner = systemOwner();
    for (const auto& entry : crash_files::listFolder(apport)) {
      if (!owner || crash_files::lowerExtension(entry.name) != "crash") continue;
      if (!entry.modifiedAt || *entry.modifiedAt < cutoff) continue;
      const auto head = trustedApportHead(entry, *owner);
      if (!head) continue;
      if (auto report = linux_crash::parseApportReport(*head, *entry.modifiedAt)) reports->push_back(std::move(*report));
    }
    return reports;
  }

 private:
  static linux_crash::EntryFacts entryFacts(const struct stat& info) {
    using Kind = linux_crash::EntryFacts::Kind;
    const Kind kind = S_ISDIR(info.st_mode) ? Kind::directory : S_ISREG(info.st_mode) ? Kind::regularFile : Kind::other;
    return {kind, static_cast<std::uint32_t>(info.st_uid), static_cast<std::uint32_t>(info.st_mode & 07777),
            static_cast<std::uint64_t>(info.st_nlink)};
  }

  // The owner of the system's root folder, whom crash folders must belong to.
  std::optional<std::uint32_t> systemOwner() const {
    struct stat info {};
    if (::stat(paths_.system("/").c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(info.st_uid);
  }

  // The start of an apport report, judged on the file opened (never through
  // a link), so nothing swapped in after the listing is read instead.
  static std::optional<std::string> trustedApportHead(const crash_files::FolderEntry& entry, std::uint32_t owner) {
    const auto fd = openForReading(entry.path, SymbolicLinks::refuse);
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0 || !linux_crash::isTrustedApportReport(entry.name, entryFacts(info), owner)) {
      return std::nullopt;
    }
    auto head = readPrefix(*fd, kApportReadLimit);
    if (!head) return std::nullopt;
    return std::move(*head);
  }

  // systemd-coredump's records; nothing when it is not installed or its
  // records could not be read.
  std::optional<std::vector<CrashReport>> coredumps(std::chrono::system_clock::time_point cutoff) {
    const auto listed = tools_.run(paths_.tool(tools::kCoredumpctl).string(), linux_crash::coredumpctlArguments(cutoff));
    if (!listed.launched) return std::nullopt;
    if (listed.exitStatus == 0) {
      if (auto reports = linux_crash::parseCoredumpctlJson(sanitizeUtf8(listed.output))) return reports;
    }
    // coredumpctl exits 1 both when nothing matched and when it predates
    // --json; the journal query tells them apart.
    const auto journal =
        toolOutput(tools_, paths_.tool(tools::kJournalctl).string(), linux_crash::journalCoredumpArguments(cutoff));
    if (!journal) return std::nullopt;
    return linux_crash::parseJournalCoredumps(*journal);
  }

  Paths paths_;
  ToolRunner& tools_;
  LinuxCrashFolders folders_;
};

}  // namespace

std::unique_ptr<CrashReportSource> makeLinuxCrashReportSource(const Paths& paths, ToolRunner& tools,
                                                              LinuxCrashFolders folders) {
  return std::make_unique<LinuxCrashReportSource>(paths, tools, std::move(folders));
}

}  // namespace vesk
