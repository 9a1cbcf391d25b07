#include "agent/interface_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>

namespace vesk {
namespace {

bool isInternetFamily(int family) { return family == AF_INET || family == AF_INET6; }

std::optional<std::string> numericHost(const sockaddr* address) {
  const socklen_t length = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  std::array<char, 1025> host{};
  if (::getnameinfo(address, length, host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0) {
    return std::nullopt;
  }
  return std::string(host.data());
}

}  // namespace

std::optional<std::vector<RawInterfaceAddress>> readSystemInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<RawInterfaceAddress> result;
  for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    RawInterfaceAddress raw;
    raw.interfaceName = item->ifa_name != nullptr ? item->ifa_name : "";
    raw.flags = item->ifa_flags;
    if (item->ifa_addr != nullptr) {
      raw.family = item->ifa_addr->sa_family;
      if (isInternetFamily(raw.family)) raw.numericHost = numericHost(item->ifa_addr);
    }
    result.push_back(std::move(raw));
  }
  ::freeifaddrs(list);
  return result;
}

std::vector<AddressEntry> usableAddressEntries(const std::vector<RawInterfaceAddress>& list) {
  std::vector<AddressEntry> entries;
  for (const auto& raw : list) {
    if (!isInternetFamily(raw.family)) continue;
    if ((raw.flags & IFF_UP) == 0 || (raw.flags & IFF_LOOPBACK) != 0) continue;
    if (!raw.numericHost) continue;
    entries.push_back({raw.interfaceName, *raw.numericHost});
  }
  return entries;
}

std::optional<std::vector<AddressEntry>> interfaceAddressEntries(const InterfaceAddressReader& reader) {
  if (!reader) return std::nullopt;
  const auto list = reader();
  if (!list || list->empty()) return std::nullopt;
  return usableAddressEntries(*list);
}

}  // namespace vesk
