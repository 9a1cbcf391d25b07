// The reporting client's other readers of outside text. Selector: 0 a
// Retry-After header, 1 a server base URL, 2 a device key in hexadecimal,
// 3 the enrolment file an administrator installs, 4 the stored identity.
#include <cmath>

#include "app/reporting/base_url.h"
#include "app/reporting/enrollment_configuration.h"
#include "app/reporting/identity_json.h"
#include "app/reporting/request_signature.h"
#include "app/reporting/retry_after.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  using namespace vesk::report_api;
  const auto [selector, text] = fuzz::selectedText(data, size, 5);
  switch (selector) {
    case 0: {
      const double seconds = retryAfterSeconds(std::optional<std::string_view>(text));
      fuzz::require(std::isfinite(seconds) && seconds >= 0 && seconds <= kLongestRetryAfterSeconds);
      break;
    }
    case 1:
      if (const auto base = validatedBaseURL(text)) {
        // A validated base is its own validated form.
        const auto again = validatedBaseURL(*base);
        fuzz::require(again && *again == *base);
        (void)endpointURL(*base, "reports");
      }
      break;
    case 2:
      if (const auto key = decodeHexKey(text)) fuzz::require(hexString(*key) == text);
      break;
    case 3:
      (void)decodeEnrollment(text);
      break;
    default:
      if (const auto identity = decodeIdentity(text)) {
        const auto again = decodeIdentity(encodeIdentity(*identity));
        fuzz::require(again && *again == *identity);
      }
      break;
  }
  return 0;
}
