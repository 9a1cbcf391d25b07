// The Linux agent's crash records. Selector: 0 coredumpctl's JSON list,
// 1 the journal's coredump entries, 2 an apport report from /var/crash.
#include "agent/crash_reports_linux.h"
#include "common/utf8.h"
#include "fuzz/fuzz_input.h"

namespace {

void requireValid(const vesk::CrashReport& report) {
  vesk::fuzz::require(vesk::isValidUtf8(report.name) && vesk::isValidUtf8(report.bundleID));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  using namespace vesk::linux_crash;
  const auto [selector, text] = fuzz::selectedText(data, size, 3);
  switch (selector) {
    case 0:
      if (const auto reports = parseCoredumpctlJson(text)) {
        for (const auto& report : *reports) requireValid(report);
      }
      break;
    case 1:
      for (const auto& report : parseJournalCoredumps(text)) requireValid(report);
      break;
    default: {
      const std::chrono::system_clock::time_point modified = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1};
      if (const auto report = parseApportReport(text, modified)) requireValid(*report);
      break;
    }
  }
  return 0;
}
