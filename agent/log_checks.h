#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/state_store.h"
#include "agent/tool_runner.h"
#include "common/report/monitoring_report.h"

namespace vesk {

// Names the malware sentences use: the scanner whose log was read and what
// the machine is called. A Mac names XProtect.
struct MalwareWording {
  std::string scanner = "XProtect";
  std::string machine = "Mac";
};

// Where the two log checks get their lines. Each query hands its lines in
// output order (oldest first), each non-empty, valid UTF-8 and without a line
// feed, and only then says whether it succeeded: on false whatever was handed
// must be thrown away.
class LogSource {
 public:
  virtual ~LogSource() = default;
  // Storage errors of the last hour, every line beginning with a timestamp
  // logTimestamp reads.
  virtual bool storageErrorLines(const ToolLineHandler& onLine) = 0;
  // Malware scanner messages of the last 30 days.
  virtual bool malwareLines(const ToolLineHandler& onLine) = 0;
  virtual MalwareWording malwareWording() const { return {}; }
};

// "storage.io_errors": log lines not reported before, remembered in
// diskIOSeen; the state is written only when the query succeeded.
Check storageIOErrorsCheck(LogSource& source, StateStore& state);
// "security.xprotect": detections in the 30-day window; keeps no state.
Check xprotectCheck(LogSource& source);

// A line that begins with "yyyy-MM-dd HH:mm:ss" (digits and separators only).
bool isLogEventLine(std::string_view line);
// Lower-cased, the line holds "detected", "remediat", "quarantin" or
// "blocked".
bool hasDetectionKeyword(std::string_view line);

// Runs a log query and hands on its non-empty lines as valid UTF-8 (invalid
// bytes replaced, line by line: a line feed never belongs to a multi-byte
// sequence, so this equals replacing in the whole output). True when the
// tool started and exited with status 0.
bool streamToolLines(ToolRunner& runner, const std::string& executable,
                     const std::vector<std::string>& arguments, const ToolLineHandler& onLine);
// The line as valid UTF-8: `line` itself when it already is, else a cleaned
// copy in `scratch`.
std::string_view validUtf8Line(std::string_view line, std::string& scratch);

}  // namespace vesk
