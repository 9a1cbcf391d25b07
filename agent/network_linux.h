#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/interface_addresses.h"
#include "agent/network.h"
#include "agent/paths.h"

namespace vesk {

// The network facts of a Linux machine: addresses from getifaddrs, the
// default route from /proc/net/route (else /proc/net/ipv6_route) and the
// adapters from /sys/class/net, below `paths.root`. Linux interface names
// say nothing about the hardware (eth0, enp3s0, wlp2s0), so the adapters
// found in sysfs are the interfaces preferred for the primary address.
class LinuxNetworkSource final : public NetworkSource {
 public:
  explicit LinuxNetworkSource(const Paths& paths, InterfaceAddressReader addresses = readSystemInterfaceAddresses);
  NetworkFacts facts() override;

 private:
  Paths paths_;
  InterfaceAddressReader addresses_;
};

std::unique_ptr<NetworkSource> makeLinuxNetworkSource(const Paths& paths);

namespace linux_network {

// The interface of the IPv4 default route of /proc/net/route: destination
// and mask 0, flag RTF_UP set, RTF_REJECT clear; the lowest metric wins,
// the first line among equals. Addresses are hexadecimal in host order.
std::optional<std::string> ipv4DefaultRouteInterface(std::string_view procNetRoute);

// The interface of the IPv6 default route of /proc/net/ipv6_route:
// destination all zeros with prefix length 0, RTF_UP set, RTF_REJECT clear,
// not "lo" (the kernel keeps an unreachable default there); lowest metric.
std::optional<std::string> ipv6DefaultRouteInterface(std::string_view procNetIpv6Route);

// The IPv4 default route's interface, else the IPv6 one, as the route tool
// of a Mac answers for "default".
std::optional<std::string> defaultRouteInterface(const Paths& paths);

// What sysfs says about one interface of /sys/class/net.
struct SysfsNetInterface {
  std::string name;
  std::string classPath;                    // the resolved /sys/class/net/<name>
  std::optional<std::string> devicePath;    // the resolved "device" link; nothing without one
  std::optional<std::string> deviceSubsystem;  // last part of device/subsystem ("pci", "usb")
  std::string type;                         // "type": ARPHRD number as text
  std::string uevent;                       // "uevent" (INTERFACE=, DEVTYPE=...)
  bool wireless = false;                    // "wireless" or "phy80211" present
  bool bridge = false;                      // "bridge" present
};

// The adapter label of an interface, or nothing for interfaces that are not
// a physical Wi-Fi or Ethernet adapter: virtual ones (under
// devices/virtual or without a device), bridges, non-Ethernet link types,
// and Ethernet-type interfaces that carry a DEVTYPE (mobile-broadband
// modems "wwan", USB gadgets, switch ports): a network card carries none. Wireless is "Wi-Fi"; an
// Ethernet whose device sits below a USB controller (a "usbN" part in its
// device path, or a "usb" device subsystem) is "USB Ethernet", since USB
// adapters are often reached through PCI too; else "Ethernet".
std::optional<std::string> adapterLabel(const SysfsNetInterface& interface);

// Reads one interface below a /sys/class/net folder.
SysfsNetInterface readSysfsInterface(const std::filesystem::path& classNet, const std::string& name);

// The adapter table of /sys/class/net.
std::map<std::string, std::string> adapters(const Paths& paths);

}  // namespace linux_network
}  // namespace vesk
