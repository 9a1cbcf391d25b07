// Update versions: the feed's version text, and the highest version seen as
// the updater reads it back from its state file.
#include "common/update/update_version.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  fuzz::FuzzInput input(data, size);
  const auto first = UpdateVersion::parse(input.text());
  // A state file over 64 bytes is never parsed.
  const std::string_view stored = input.rest();
  const auto second = stored.size() <= 64 ? UpdateVersion::parse(stored) : std::nullopt;
  for (const auto& version : {first, second}) {
    if (!version) continue;
    // The description names the same version, in the form used in file names.
    const auto again = UpdateVersion::parse(version->description());
    fuzz::require(again.has_value() && *again == *version);
  }
  if (first && second) {
    fuzz::require((*first <=> *second == 0) == (*first == *second));
    fuzz::require((*first < *second) == (*second > *first));
  }
  return 0;
}
