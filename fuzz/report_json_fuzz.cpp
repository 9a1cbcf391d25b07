// The report decoder, as the application reads the agent's report file.
#include "common/report/report_json.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const auto report = decodeReport(fuzz::FuzzInput(data, size).rest());
  if (!report) return 0;
  // What was read is written back in the exact form, and reads back the same.
  const auto again = decodeReport(encodeReport(*report));
  fuzz::require(again.has_value() && *again == *report);
  return 0;
}
