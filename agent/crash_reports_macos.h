#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/crash_reports.h"
#include "agent/paths.h"

namespace vesk {

// The diagnostic-report folders, system-wide first, then the user's.
std::vector<std::filesystem::path> diagnosticReportFolders(const Paths& paths);

// Kernel panics (*.panic) and application crash reports (*.ips) from the
// diagnostic-report folders.
std::unique_ptr<CrashReportSource> makeMacosCrashReportSource(const Paths& paths);

namespace macos_crash {

// How much of a crash report is read: enough for its first-line header.
inline constexpr std::size_t kHeaderReadLimit = 65'536;

// The text before the first line break: LF, VT, FF, CR, NEL (U+0085), LINE
// SEPARATOR (U+2028) or PARAGRAPH SEPARATOR (U+2029).
std::string_view firstLine(std::string_view text);

// The application crash described by the first bytes of a .ips file: they
// must be valid UTF-8, their first line a JSON object whose "bug_type" reads
// "309" (string or number). Name from "app_name", else "name"; identifier
// from "bundleID"; members that are not strings count as absent.
std::optional<CrashReport> crashReportFromHeader(std::string_view head,
                                                 std::chrono::system_clock::time_point modifiedAt);

}  // namespace macos_crash
}  // namespace vesk
