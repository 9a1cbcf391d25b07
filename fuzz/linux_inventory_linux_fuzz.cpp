// The Linux agent's system identity files. Selector: 0 os-release with the
// kernel release after it, 1 a DMI text, 2 a device-tree text, 3 a kernel
// parameter name mapped into /proc/sys.
#include "agent/inventory_linux.h"
#include "agent/kernel_parameters_linux.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  using namespace vesk::linux_facts;
  fuzz::FuzzInput input(data, size);
  const auto selector = input.choice(4);
  switch (selector) {
    case 0: {
      const std::string_view osRelease = input.text();
      const std::string_view kernel = input.rest();
      (void)osVersionFacts(osRelease, kernel);
      (void)versionIdText(kernel);
      break;
    }
    case 1: {
      const auto vendor = dmiText(input.text());
      const auto product = dmiText(input.rest());
      (void)machineName(vendor, product);
      break;
    }
    case 2:
      (void)deviceTreeText(input.rest());
      break;
    default:
      if (const auto path = procSysRelativePath(input.rest())) {
        // A name never leads out of /proc/sys.
        fuzz::require(path->find("..") == std::string::npos && (path->empty() || path->front() != '/'));
      }
      break;
  }
  return 0;
}
