// The reporting client's decoders of the server's answers. Selector: 0 the
// identity of an enrolment, 1 a pending e-mail enrolment, 2 the
// acknowledgement of an upload.
#include "app/reporting/answer_decoders.h"
#include "app/reporting/request_signature.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  using namespace vesk::report_api;
  const auto [selector, body] = fuzz::selectedText(data, size, 3);
  switch (selector) {
    case 0:
      // Refusing the body is a valid outcome. An identity that is accepted must already have a
      // positive interval and a secret that decodes as a key.
      if (const auto identity = makeIdentity(body, "https://127.0.0.1/")) {
        fuzz::require(identity->reportIntervalSeconds > 0);
        fuzz::require(decodeHexKey(identity->deviceSecret).has_value());
      }
      break;
    case 1: {
      // A fixed present, midnight UTC on 1 March 2025, keeps the expiry bound below the same each
      // time an input is replayed.
      const std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1};
      if (const auto pending = makePending(body, std::string(64, 'a'), now)) {
        fuzz::require(pending->pollIntervalSeconds >= 1 && pending->pollIntervalSeconds <= 60);
        fuzz::require(pending->expiresAt <= now + kLongestEmailEnrollment);
        fuzz::require(Uuid::parse(pending->requestId).has_value());
      }
      break;
    }
    default: {
      // The literal is a well-formed UUID, so the result is dereferenced unchecked; only the body
      // varies between inputs.
      const auto reportId = Uuid::parse("0b9f8d6e-3c1a-4e55-9a6b-7d2c1e0f4a38");
      (void)checkAcknowledgement(body, *reportId);
      break;
    }
  }
  return 0;
}
