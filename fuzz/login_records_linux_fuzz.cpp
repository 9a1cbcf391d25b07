// Who is at the console on Linux. Selector: 0 a logind seat file, 1 a
// session file, 2 a session or terminal name, 3 utmp's binary records.
#include "agent/inventory_linux.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  using namespace vesk::linux_facts;
  const auto [selector, text] = fuzz::selectedText(data, size, 4);
  switch (selector) {
    case 0: (void)parseSeatFile(text); break;
    case 1: (void)parseSessionFile(text); break;
    case 2:
      (void)isSessionName(text);
      (void)isLocalConsoleLine(text);
      break;
    default: (void)utmpConsoleUser(text); break;
  }
  return 0;
}
