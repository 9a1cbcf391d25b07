#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/network.h"

namespace vesk {

// One element of the system's list of interface addresses, as far as the
// network check looks at it.
struct RawInterfaceAddress {
  std::string interfaceName;
  unsigned int flags = 0;  // IFF_UP, IFF_LOOPBACK... of the interface
  int family = 0;          // AF_INET, AF_INET6, AF_LINK/AF_PACKET...; 0 without an address
  // The address as numeric text; nothing when it is not IPv4 or IPv6 or
  // could not be converted.
  std::optional<std::string> numericHost;
};

// Reads the list of interface addresses; nothing when the system refuses.
using InterfaceAddressReader = std::function<std::optional<std::vector<RawInterfaceAddress>>()>;

// getifaddrs, each IPv4 and IPv6 address converted by getnameinfo in
// numeric-host mode into a 1025-byte buffer.
std::optional<std::vector<RawInterfaceAddress>> readSystemInterfaceAddresses();

// The entries of IPv4 and IPv6 addresses of interfaces that are up and not
// loopback, in list order; unconverted addresses are skipped.
std::vector<AddressEntry> usableAddressEntries(const std::vector<RawInterfaceAddress>& list);

// The address entries, or nothing when the list could not be read or was
// empty.
std::optional<std::vector<AddressEntry>> interfaceAddressEntries(const InterfaceAddressReader& reader);

}  // namespace vesk
