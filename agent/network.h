#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/report/monitoring_report.h"
#include "common/report/record_list.h"

namespace vesk {

// One usable address of an interface that is up and not loopback.
struct AddressEntry {
  std::string interfaceName;  // "en0", "eth0"
  std::string address;        // numeric text; link-local IPv6 carries "%" and the interface

  friend bool operator==(const AddressEntry&, const AddressEntry&) = default;
};

// Adapter labels of the adapter table.
inline constexpr std::string_view kAdapterWiFi = "Wi-Fi";
inline constexpr std::string_view kAdapterEthernet = "Ethernet";
inline constexpr std::string_view kAdapterUsbEthernet = "USB Ethernet";

// What the network check relies on.
struct NetworkFacts {
  // Nothing: the system's list of interface addresses could not be read or
  // was empty. An empty list means interfaces exist but none holds a usable
  // address.
  std::optional<std::vector<AddressEntry>> addresses;
  // The interface of the default route, when known.
  std::optional<std::string> defaultRouteInterface;
  // Physical adapters: interface name -> label (Wi-Fi, Ethernet, USB Ethernet).
  std::map<std::string, std::string> adapters;
  // Interfaces whose IPv4 address is preferred as primary when the default
  // route does not decide. A Mac names every Wi-Fi and Ethernet port "enN",
  // so its source lists the interfaces beginning with "en"; Linux names them
  // freely (eth0, wlp2s0), so its source lists the adapters it found.
  std::set<std::string> preferredInterfaces;
};

// Where a platform obtains the facts. A source stops after the addresses
// when they are unavailable, since nothing else is reported then.
class NetworkSource {
 public:
  virtual ~NetworkSource() = default;
  virtual NetworkFacts facts() = 0;
};

// "fe80:" IPv6 and "169.254." IPv4 addresses, compared case-insensitively.
bool isLinkLocalAddress(std::string_view address);

// The connection record of one adapter: "type", "state" and, when
// connected, "address" (its first IPv4 address, else its first address).
Record adapterConnection(const std::string& name, const std::string& label,
                         const std::vector<AddressEntry>& entries);

// The "network.addresses" check.
Check networkAddressesCheck(const NetworkFacts& facts);
Check networkAddressesCheck(NetworkSource& source);

}  // namespace vesk
