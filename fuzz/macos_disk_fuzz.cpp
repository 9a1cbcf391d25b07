// The macOS disk tools. Selector: 0 diskutil's property list (SMART
// status), 1 fdesetup's FileVault status.
#include "agent/filevault_macos.h"
#include "agent/storage_macos.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const auto [selector, text] = fuzz::selectedText(data, size, 2);
  if (selector == 0) {
    (void)diskutilSmartStatus(text);
  } else {
    (void)fileVaultStateFromStatus(text);
  }
  return 0;
}
