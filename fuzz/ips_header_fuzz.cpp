// The head of a macOS crash report (.ips, .crash) as the agent reads the
// first 64 KiB of each file in DiagnosticReports.
#include "agent/crash_reports.h"
#include "agent/crash_reports_macos.h"
#include "common/utf8.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view head = fuzz::FuzzInput(data, size).rest().substr(0, macos_crash::kHeaderReadLimit);
  (void)macos_crash::firstLine(head);
  const std::chrono::system_clock::time_point modified = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1};
  if (const auto report = macos_crash::crashReportFromHeader(head, modified)) {
    fuzz::require(isValidUtf8(report->name) && isValidUtf8(report->bundleID));
  }
  return 0;
}
