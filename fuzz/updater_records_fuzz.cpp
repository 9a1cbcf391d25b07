// The updater's own small records that come back from disk or a tool.
// Selector: 0 the install record of an interrupted install, 1 the owner of
// the console as stat(1) prints it.
#include "fuzz/fuzz_input.h"
#include "updater/install_transaction.h"
#include "updater/service_control.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const auto [selector, text] = fuzz::selectedText(data, size, 2);
  if (selector == 0) {
    if (const auto record = decodeInstallRecord(text)) {
      const auto again = decodeInstallRecord(encodeInstallRecord(*record));
      fuzz::require(again && again->next == record->next && again->previous == record->previous);
    }
  } else {
    (void)parseConsoleOwner(text);
  }
  return 0;
}
