// The native macOS facilities: kernel parameters, SystemConfiguration and
// IOKit.
#include <AvailabilityMacros.h>
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <SystemConfiguration/SystemConfiguration.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#include <sys/types.h>

#include <vector>

#include "agent/macos_system.h"
#include "common/utf8.h"

namespace vesk {
namespace {

// The string as UTF-8; nothing when it cannot be converted.
std::optional<std::string> utf8String(CFStringRef string) {
  if (string == nullptr) return std::nullopt;
  if (const char* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) {
    return sanitizeUtf8(direct);
  }
  const CFIndex capacity =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
  if (capacity == kCFNotFound) return std::nullopt;
  std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '\0');
  if (!CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()),
                          kCFStringEncodingUTF8)) {
    return std::nullopt;
  }
  return sanitizeUtf8(buffer.data());
}

// kIOMasterPortDefault was renamed in macOS 12; both are the default port.
mach_port_t defaultIoPort() {
#if MAC_OS_X_VERSION_MIN_REQUIRED >= 120000
  return kIOMainPortDefault;
#else
  return kIOMasterPortDefault;
#endif
}

class SysctlParameters final : public KernelParameters {
 public:
  std::optional<std::string> rawValue(std::string_view name) const override {
    const std::string key(name);
    // First the size, then the value into a buffer of that size.
    std::size_t size = 0;
    if (::sysctlbyname(key.c_str(), nullptr, &size, nullptr, 0) != 0) return std::nullopt;
    std::string value(size, '\0');
    if (size > 0 && ::sysctlbyname(key.c_str(), value.data(), &size, nullptr, 0) != 0) {
      return std::nullopt;
    }
    value.resize(size);
    return value;
  }
};

// A parameter whose value is exactly one T.
template <typename T>
std::optional<T> fixedSizeParameter(const char* name) {
  T value{};
  std::size_t size = sizeof value;
  if (::sysctlbyname(name, &value, &size, nullptr, 0) != 0 || size != sizeof value) return std::nullopt;
  return value;
}

class NativeMacosSystem final : public MacosSystem {
 public:
  std::optional<std::string> computerName() override {
    const CFStringRef name = SCDynamicStoreCopyComputerName(nullptr, nullptr);
    if (name == nullptr) return std::nullopt;
    auto text = utf8String(name);
    CFRelease(name);
    return text;
  }

  std::optional<std::string> platformSerialNumber() override {
    // IOServiceGetMatchingService consumes the matching dictionary.
    const CFMutableDictionaryRef matching = IOServiceMatching("IOPlatformExpertDevice");
    if (matching == nullptr) return std::nullopt;
    const io_service_t service = IOServiceGetMatchingService(defaultIoPort(), matching);
    if (service == IO_OBJECT_NULL) return std::nullopt;
    const CFTypeRef property = IORegistryEntryCreateCFProperty(
        service, CFSTR("IOPlatformSerialNumber"), kCFAllocatorDefault, 0);
    IOObjectRelease(service);
    if (property == nullptr) return std::nullopt;
    std::optional<std::string> serial;
    if (CFGetTypeID(property) == CFStringGetTypeID()) {
      serial = utf8String(static_cast<CFStringRef>(property));
    }
    CFRelease(property);
    if (serial && serial->empty()) return std::nullopt;
    return serial;
  }

  const KernelParameters& kernel() const override { return kernel_; }

  std::optional<std::uint64_t> physicalMemoryBytes() override {
    return fixedSizeParameter<std::uint64_t>("hw.memsize");
  }

  std::optional<std::int64_t> bootTimeSeconds() override {
    const auto boot = fixedSizeParameter<struct timeval>("kern.boottime");
    if (!boot) return std::nullopt;
    return static_cast<std::int64_t>(boot->tv_sec);
  }

 private:
  SysctlParameters kernel_;
};

}  // namespace

std::unique_ptr<MacosSystem> makeMacosSystem(const Paths&, ToolRunner&) {
  return std::make_unique<NativeMacosSystem>();
}

}  // namespace vesk
