// The system's list of network interfaces from SystemConfiguration.
#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SystemConfiguration.h>

#include <utility>
#include <vector>

#include "agent/network_adapters.h"

namespace vesk {
namespace {

std::optional<std::string> utf8String(CFStringRef string) {
  if (string == nullptr) return std::nullopt;
  if (const char* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) return std::string(direct);
  const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
  if (capacity == kCFNotFound) return std::nullopt;
  std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '\0');
  if (!CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8)) {
    return std::nullopt;
  }
  return std::string(buffer.data());
}

std::optional<MacInterfaceType> interfaceType(SCNetworkInterfaceRef interface) {
  const CFStringRef type = SCNetworkInterfaceGetInterfaceType(interface);
  if (type == nullptr) return std::nullopt;
  if (CFEqual(type, kSCNetworkInterfaceTypeIEEE80211)) return MacInterfaceType::ieee80211;
  if (CFEqual(type, kSCNetworkInterfaceTypeEthernet)) return MacInterfaceType::ethernet;
  return MacInterfaceType::other;
}

}  // namespace

std::vector<MacNetworkInterface> systemNetworkInterfaces(const Paths&, ToolRunner&) {
  std::vector<MacNetworkInterface> interfaces;
  const CFArrayRef all = SCNetworkInterfaceCopyAll();
  if (all == nullptr) return interfaces;
  const CFIndex count = CFArrayGetCount(all);
  for (CFIndex i = 0; i < count; ++i) {
    const auto interface = static_cast<SCNetworkInterfaceRef>(CFArrayGetValueAtIndex(all, i));
    if (interface == nullptr) continue;
    MacNetworkInterface item;
    item.bsdName = utf8String(SCNetworkInterfaceGetBSDName(interface));
    item.type = interfaceType(interface);
    item.displayName = utf8String(SCNetworkInterfaceGetLocalizedDisplayName(interface)).value_or("");
    interfaces.push_back(std::move(item));
  }
  CFRelease(all);
  return interfaces;
}

}  // namespace vesk
