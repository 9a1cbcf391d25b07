// The agent's readers of log lines, whatever the log tool printed: the
// event filter, the timestamp a line begins with and its event identifier.
#include <string>

#include "agent/log_checks.h"
#include "agent/log_timestamp.h"
#include "common/iso8601.h"
#include "common/utf8.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view raw = fuzz::FuzzInput(data, size).rest();
  std::string scratch;
  const std::string_view line = validUtf8Line(raw, scratch);
  fuzz::require(isValidUtf8(line));
  (void)isLogEventLine(line);
  (void)hasDetectionKeyword(line);
  // A stamp the agent writes into a report must read back as an instant.
  if (const auto stamp = logTimestamp(line)) fuzz::require(parseInternetInstant(*stamp).has_value());
  (void)eventIdFor(line);
  return 0;
}
