// smartctl's JSON answer and exit status, as the Linux agent judges a disk.
#include "agent/storage_linux.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  fuzz::FuzzInput input(data, size);
  const int exitStatus = input.byte();
  (void)linux_storage::smartctlVerdict(input.rest(), exitStatus);
  return 0;
}
