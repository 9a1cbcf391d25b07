// The Mac's names: the computer name SystemConfiguration keeps, and the
// process's host name.
#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SystemConfiguration.h>

#include "common/computer_name.h"
#include "common/utf8.h"

namespace vesk {
namespace {

// The whole string as UTF-8; nothing when some of it does not convert.
std::optional<std::string> utf8Bytes(CFStringRef string) {
  const CFRange all = CFRangeMake(0, CFStringGetLength(string));
  CFIndex size = 0;
  if (CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size) != all.length) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8*>(text.data()), size, &size);
  text.resize(static_cast<std::size_t>(size));
  return sanitizeUtf8(text);
}

class AppleComputerNameSource final : public ComputerNameSource {
 public:
  std::optional<std::string> userVisibleName() override {
    // No store of our own and no encoding wanted: the name as the user set it.
    const CFStringRef name = SCDynamicStoreCopyComputerName(nullptr, nullptr);
    if (name == nullptr) return std::nullopt;
    auto text = utf8Bytes(name);
    CFRelease(name);
    if (text && text->empty()) return std::nullopt;
    return text;
  }

  std::optional<std::string> hostName() override { return processHostName(); }
};

}  // namespace

std::unique_ptr<ComputerNameSource> makeSystemComputerNameSource(const std::filesystem::path&) {
  return std::make_unique<AppleComputerNameSource>();
}

}  // namespace vesk
