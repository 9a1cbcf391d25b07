#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/interface_addresses.h"
#include "agent/network.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {
// The kinds of network interface SystemConfiguration reports that matter here.
enum class MacInterfaceType { ieee80211, ethernet, other };

// One interface of the system's list of network interfaces.
struct MacNetworkInterface {
  std::optional<std::string> bsdName;     // "en0"; nothing for interfaces without one
  std::optional<MacInterfaceType> type;   // nothing when the type is unknown
  std::string displayName;                // localized display name, empty if none

  friend bool operator==(const MacNetworkInterface&, const MacNetworkInterface&) = default;
};

// The "interface" value of `route -n get default`: the first line that
// splits at its first ":" into exactly "interface" and a non-empty value,
// both trimmed of spaces and tabs.
std::optional<std::string> parseRouteInterface(std::string_view output);

// The default route's interface through "/sbin/route" "-n" "get" "default".
std::optional<std::string> defaultRouteInterface(const Paths& paths, ToolRunner& tools);

// The adapter table of an interface list: "en" interfaces of the 802.11
// type are Wi-Fi; those of the Ethernet type are USB Ethernet when their
// display name contains "usb", skipped when it contains "bridge", Ethernet
// otherwise (case-insensitive). A name seen twice keeps the last label.
std::map<std::string, std::string> adapterTable(const std::vector<MacNetworkInterface>& interfaces);

// The interfaces `networksetup -listallhardwareports` prints, one per
// "Hardware Port:" block with a "Device:" line. The port name stands for the
// display name; the type follows from it, since the tool does not print it:
// "Wi-Fi" and "AirPort" are 802.11; names containing "Ethernet", "LAN" or
// "Thunderbolt" (case-insensitive) are Ethernet, as SystemConfiguration
// types Ethernet ports, USB LAN adapters, Thunderbolt ports and the
// Thunderbolt bridge's members; everything else (Bluetooth PAN, iPhone USB,
// modems) is another type.
std::vector<MacNetworkInterface> parseHardwarePorts(std::string_view output);

// The adapter table of this Mac.
std::map<std::string, std::string> networkAdapters(const Paths& paths, ToolRunner& tools);

// Interfaces whose name begins with "en".
std::set<std::string> enInterfaces(const std::vector<AddressEntry>& entries);

// The network facts of a Mac; the readers default to the system's.
using MacInterfaceLister = std::function<std::vector<MacNetworkInterface>()>;
class MacosNetworkSource final : public NetworkSource {
 public:
  MacosNetworkSource(const Paths& paths, ToolRunner& tools,
                     InterfaceAddressReader addresses = readSystemInterfaceAddresses,
                     MacInterfaceLister interfaces = nullptr);
  NetworkFacts facts() override;

 private:
  Paths paths_;
  ToolRunner& tools_;
  InterfaceAddressReader addresses_;
  MacInterfaceLister interfaces_;
};

// `tools` must outlive the source.
std::unique_ptr<NetworkSource> makeMacosNetworkSource(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
