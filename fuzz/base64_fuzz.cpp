// The strict base64 reader of the update feed and its key file.
#include "common/update/base64.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view text = fuzz::FuzzInput(data, size).rest();
  if (const auto bytes = decodeBase64(text)) {
    // Strict: only the one canonical spelling decodes.
    fuzz::require(encodeBase64(*bytes) == text);
  }
  const auto encoded = encodeBase64(text);
  fuzz::require(decodeBase64(encoded) == std::optional<std::string>(text));
  return 0;
}
