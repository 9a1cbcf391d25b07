// The Linux agent's log records: a journal entry as journalctl's JSON line,
// and a /dev/kmsg record; each then rendered into the log line the checks
// read. Selector: 0 journal entry, 1 kmsg record.
#include <string>

#include "agent/log_checks_linux.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  using namespace vesk::linux_logs;
  const auto [selector, line] = fuzz::selectedText(data, size, 2);
  std::string rendered;
  if (selector == 0) {
    if (const auto entry = parseJournalEntry(line)) {
      (void)isStorageErrorMessage(entry->message);
      (void)isClamavDetection(entry->message);
      (void)renderLogLine(entry->realtimeMicros, entry->identifier, entry->pid, entry->message, rendered);
    }
  } else if (const auto record = parseKmsgRecord(line)) {
    fuzz::require(record->message.data() >= line.data() &&
                  record->message.data() + record->message.size() <= line.data() + line.size());
    (void)isStorageErrorMessage(record->message);
    (void)renderLogLine(record->monotonicMicros, "kernel", "", record->message, rendered);
  }
  return 0;
}
