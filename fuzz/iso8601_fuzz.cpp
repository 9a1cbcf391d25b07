// The ISO 8601 readers: the feed's whole-second dates and the server's
// instants with fractions.
#include "common/iso8601.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view text = fuzz::FuzzInput(data, size).rest();
  if (const auto seconds = parseInternetDateTime(text)) {
    // A whole-second date is also an instant, the same one.
    const auto instant = parseInternetInstant(text);
    fuzz::require(instant.has_value() && *instant == SystemTime(*seconds));
    fuzz::require(parseInternetDateTime(formatUtcSeconds(*seconds)) == seconds);
  }
  if (const auto instant = parseInternetInstant(text)) {
    (void)formatUtcMilliseconds(*instant);
  }
  return 0;
}
