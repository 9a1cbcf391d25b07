// The updater's rules over what an expanded package and the system tools
// say. Selector: 0 the Distribution file, 1 PackageInfo (after a version
// text), 2 any XML's parse error, 3 a tool's non-empty lines, 4 spctl's
// assessment, 5 pkgutil's signature listing.
#include "fuzz/fuzz_input.h"
#include "updater/package_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  fuzz::FuzzInput input(data, size);
  const auto selector = input.choice(6);
  switch (selector) {
    case 0:
      (void)distributionMatches(input.rest());
      break;
    case 1: {
      const auto version = UpdateVersion::parse(input.text());
      const std::string_view xml = input.rest();
      if (version) (void)packageInfoMatches(xml, *version);
      break;
    }
    case 2:
      (void)xmlParseError(input.rest());
      break;
    case 3: {
      const std::string_view output = input.rest();
      for (const auto line : nonEmptyLines(output)) {
        fuzz::require(!line.empty() && line.find('\n') == std::string_view::npos);
        // Every line is a piece of the output itself.
        fuzz::require(line.data() >= output.data() && line.data() + line.size() <= output.data() + output.size());
      }
      break;
    }
    case 4:
      (void)assessmentAccepted(input.rest());
      break;
    default: {
      const SignerIdentity signer{.teamIdentifier = "A1B2C3D4E5", .installerSignerName = "Example Maker Ltd"};
      (void)signatureAccepted(input.rest(), signer);
      break;
    }
  }
  return 0;
}
