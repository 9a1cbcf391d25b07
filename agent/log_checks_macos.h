#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/log_checks.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The unified-log filters of the two checks, passed to the log tool as one
// argument each.
inline constexpr std::string_view kStoragePredicate =
    "(process == \"kernel\" OR process == \"diskarbitrationd\") AND (eventMessage CONTAINS[c] \"I/O error\" OR "
    "eventMessage CONTAINS[c] \"media error\" OR eventMessage CONTAINS[c] \"NVMe timeout\" OR eventMessage "
    "CONTAINS[c] \"device not responding\")";
inline constexpr std::string_view kXProtectPredicate =
    "(process CONTAINS[c] \"XProtect\" OR subsystem CONTAINS[c] \"xprotect\") AND eventMessage CONTAINS[c] "
    "\"malware\"";

// `log show --last <window> --style compact --predicate <predicate>`.
std::vector<std::string> logShowArguments(std::string_view window, std::string_view predicate);

// Both queries through /usr/bin/log, its compact output streamed line by
// line. `tools` must outlive the source.
std::unique_ptr<LogSource> makeMacosLogSource(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
