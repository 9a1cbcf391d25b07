// os-release(5) and machine-info(5) texts: the key-value reader and the
// updater's reading of VERSION_ID.
#include "common/env_file.h"
#include "common/update/os_version.h"
#include "common/utf8.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view text = fuzz::FuzzInput(data, size).rest();
  for (const auto& [key, value] : parseEnvFile(text)) {
    fuzz::require(isValidUtf8(key) && isValidUtf8(value));
  }
  (void)osReleaseVersion(text);
  return 0;
}
