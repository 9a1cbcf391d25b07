// Property lists in either encoding, as the updater and the agent read an
// application's Info.plist, then the members they take from it.
#include "common/property_list.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const auto dictionary = parsePropertyListDictionary(fuzz::FuzzInput(data, size).rest(), 4 * 1024 * 1024);
  if (!dictionary) return 0;
  for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion", "CFBundleIdentifier"}) {
    (void)stringMember(dictionary.get(), key);
  }
  return 0;
}
