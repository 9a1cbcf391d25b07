// The Linux network source: route tables and sysfs trees recorded on Linux
// machines, and a sanity run on this machine.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>

#include "agent/system_file.h"
#include "agent/network_linux.h"
#include "support/test_support.h"
#include "tests/agent/linux_fixture_paths.h"

namespace vesk {
namespace {

using test::fixtureRoot;
using test::rootedAt;

using linux_network::SysfsNetInterface;

const std::string kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(LinuxDefaultRoute, ReadsTheIpv4Table) {
  struct Case {
    const char* name;
    std::string table;
    std::optional<std::string> want;
  } cases[] = {
      // this machine: one default route, padded lines
      {"debian12_kvm", test::readFixture("linux/debian12_kvm/proc/net/route"), "eth0"},
      // a laptop: the docked Ethernet's lower metric wins, a route that is down does not count
      {"laptop", test::readFixture("linux/laptop_usb_dock/proc/net/route"), "enx00e04c680102"},
      // equal metrics: the first line
      {"tie", kHeader + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "wlan0"},
      // OpenVPN's two halves are not a default route (mask not zero)
      {"def1_halves", kHeader + "tun0\t00000000\t0100080A\t0003\t0\t0\t0\t00000080\t0\t0\t0\n", std::nullopt},
      // an unreachable default (RTF_REJECT)
      {"reject", kHeader + "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
      // header only, empty, garbage and truncated lines
      {"header_only", kHeader, std::nullopt},
      {"empty", "", std::nullopt},
      {"garbage", kHeader + "eth0\tzzzz\t0\t0003\t0\t0\t0\t00000000\n" + "eth1\t00000000\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linux_network::ipv4DefaultRouteInterface(c.table), c.want);
  }
}

TEST(LinuxDefaultRoute, ReadsTheIpv6Table) {
  const std::string zeros(32, '0');
  const std::string loReject = zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200       lo\n";
  struct Case {
    const char* name;
    std::string table;
    std::optional<std::string> want;
  } cases[] = {
      // this machine: a default via eth0 besides lo's unreachable one
      {"debian12_kvm", test::readFixture("linux/debian12_kvm/proc/net/ipv6_route"), "eth0"},
      // only the kernel's unreachable default on lo
      {"lo_only", loReject, std::nullopt},
      // the lowest metric wins
      {"metric", zeros + " 00 " + zeros + " 00 fe800000000000000000000000000001 00000400 0 0 00000003 wlan0\n" +
                     zeros + " 00 " + zeros + " 00 fe800000000000000000000000000001 00000064 0 0 00000003 eth0\n",
       "eth0"},
      // ::/0 needs prefix length 0; a route that is not up does not count
      {"not_default", zeros + " 40 " + zeros + " 00 " + zeros + " 00000100 0 0 00000001 eth0\n" + zeros + " 00 " +
                          zeros + " 00 " + zeros + " 00000100 0 0 00000000 eth1\n",
       std::nullopt},
      // truncated line
      {"truncated", zeros + " 00 " + zeros, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linux_network::ipv6DefaultRouteInterface(c.table), c.want);
  }
}

TEST(LinuxDefaultRoute, FallsBackToIpv6) {
  test::TemporaryFolder root;
  EXPECT_EQ(linux_network::defaultRouteInterface(rootedAt(root.path())), std::nullopt);
  test::writeFile(root / "proc/net/route", kHeader);
  test::writeFile(root / "proc/net/ipv6_route", test::readFixture("linux/debian12_kvm/proc/net/ipv6_route"));
  EXPECT_EQ(linux_network::defaultRouteInterface(rootedAt(root.path())), "eth0");
  EXPECT_EQ(linux_network::defaultRouteInterface(fixtureRoot("laptop_usb_dock")), "enx00e04c680102");
}

TEST(LinuxAdapters, ClassifiesInterfaces) {
  const std::string pci = "/sys/devices/pci0000:00/0000:00:1f.6";
  const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0";
  struct Case {
    const char* name;
    SysfsNetInterface interface;
    std::optional<std::string> want;
  } cases[] = {
      // a PCI network card
      {"pci", {"eno1", pci + "/net/eno1", pci, "pci", "1\n", "INTERFACE=eno1\n"}, "Ethernet"},
      // a USB adapter reached through a PCI controller
      {"usb_path", {"enx1", usb + "/net/enx1", usb, std::nullopt, "1\n", ""}, "USB Ethernet"},
      // the device's subsystem alone says USB
      {"usb_subsystem", {"eth1", "/sys/devices/platform/x/net/eth1", "/sys/devices/platform/x", "usb", "1", ""},
       "USB Ethernet"},
      // a controller named "...usb" is not a USB bus part
      {"platform_usb_name", {"eth0", "/sys/devices/platform/soc/3f980000.usb/net/eth0",
                             "/sys/devices/platform/soc/3f980000.usb", "platform", "1", ""}, "Ethernet"},
      // wireless by folder or by DEVTYPE
      {"wireless_folder", {"wlan0", pci + "/net/wlan0", pci, "pci", "1", "", true}, "Wi-Fi"},
      {"wireless_devtype", {"wlp2s0", pci + "/net/wlp2s0", pci, "pci", "1", "DEVTYPE=wlan\n"}, "Wi-Fi"},
      // virtual interfaces, with or without a device
      {"virtual", {"ifb0", "/sys/devices/virtual/net/ifb0", std::nullopt, std::nullopt, "1", ""}, std::nullopt},
      {"virtual_with_device", {"veth0", "/sys/devices/virtual/net/veth0", pci, "pci", "1", ""}, std::nullopt},
      {"no_device", {"eth9", "/sys/class/net/eth9", std::nullopt, std::nullopt, "1", ""}, std::nullopt},
      // bridges by folder or by DEVTYPE
      {"bridge_folder", {"br0", pci + "/net/br0", pci, "pci", "1", "", false, true}, std::nullopt},
      {"bridge_devtype", {"br1", pci + "/net/br1", pci, "pci", "1", "DEVTYPE=bridge\n"}, std::nullopt},
      // a mobile-broadband modem speaking Ethernet
      {"wwan", {"wwan0", usb + "/net/wwan0", usb, "usb", "1", "DEVTYPE=wwan\n"}, std::nullopt},
      // other link types (InfiniBand) and garbage
      {"infiniband", {"ib0", pci + "/net/ib0", pci, "pci", "32\n", ""}, std::nullopt},
      {"garbage_type", {"eth2", pci + "/net/eth2", pci, "pci", "\xff", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linux_network::adapterLabel(c.interface), c.want);
  }
}

TEST(LinuxAdapters, ReadsRecordedTrees) {
  using Table = std::map<std::string, std::string>;
  struct Case {
    const char* machine;
    Table want;
  } cases[] = {
      // this machine: a virtio card, ifb devices and lo are virtual
      {"debian12_kvm", {{"eth0", "Ethernet"}}},
      // procfs test data: eth0 a folder with a PCI device link
      {"procfs_pci_ethernet", {{"eth0", "Ethernet"}}},
      // a laptop with a dock: docker bridge, WireGuard, LTE modem and lo skipped
      {"laptop_usb_dock", {{"enp0s31f6", "Ethernet"}, {"enx00e04c680102", "USB Ethernet"}, {"wlp2s0", "Wi-Fi"}}},
      // no sysfs at all
      {"no_such_machine", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    EXPECT_EQ(linux_network::adapters(fixtureRoot(c.machine)), c.want);
  }
}

InterfaceAddressReader fixedAddresses(std::vector<RawInterfaceAddress> list) {
  return [list] { return list; };
}

TEST(LinuxNetworkSource, BuildsTheCheckFromRecordedTrees) {
  struct Case {
    const char* machine;
    std::vector<RawInterfaceAddress> addresses;
    std::string summary, primaryInterface, primaryAddress;
  } cases[] = {
      // the docked laptop: the default route picks the USB Ethernet
      {"laptop_usb_dock",
       {{"lo", IFF_UP | IFF_LOOPBACK, AF_INET, "127.0.0.1"},
        {"docker0", IFF_UP, AF_INET, "172.17.0.1"},
        {"enx00e04c680102", IFF_UP, AF_INET, "192.168.30.12"},
        {"wlp2s0", IFF_UP, AF_INET, "192.168.1.40"},
        {"wlp2s0", IFF_UP, AF_INET6, "fe80::8e16:45ff:fe01:203%wlp2s0"}},
       "Ethernet disconnected \u00B7 USB Ethernet connected \u00B7 Wi-Fi connected", "enx00e04c680102",
       "192.168.30.12"},
      // no route table: the adapter's IPv4 is preferred over the bridge that sorts first
      {"procfs_pci_ethernet",
       {{"docker0", IFF_UP, AF_INET, "172.17.0.1"}, {"eth0", IFF_UP, AF_INET, "10.0.0.5"}},
       "Ethernet connected", "eth0", "10.0.0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    LinuxNetworkSource source(fixtureRoot(c.machine), fixedAddresses(c.addresses));
    const Check check = networkAddressesCheck(source);
    EXPECT_EQ(check.status, "ok");
    EXPECT_EQ(check.summary, c.summary);
    EXPECT_EQ(check.metrics.at("primaryInterface"), c.primaryInterface);
    EXPECT_EQ(check.metrics.at("primaryAddress"), c.primaryAddress);
  }
}

TEST(LinuxNetworkSource, UnreadableAddressesAreUnknown) {
  LinuxNetworkSource source(fixtureRoot("debian12_kvm"), [] { return std::nullopt; });
  const Check check = networkAddressesCheck(source);
  EXPECT_EQ(check.status, "unknown");
  EXPECT_EQ(check.summary, "Network addresses unavailable");
}

// This machine, shape only: addresses found and the primary interface is
// the one /proc/net/route routes by default.
TEST(LinuxNetworkSource, ReportsThisMachine) {
  const auto source = makeLinuxNetworkSource(rootedAt("/"));
  const Check check = networkAddressesCheck(*source);
  ASSERT_EQ(check.status, "ok") << check.summary;
  EXPECT_GE(std::stoll(check.metrics.at("addressCount")), 1);
  const auto table = readSystemFile("/proc/net/route");
  const auto routed = table ? linux_network::ipv4DefaultRouteInterface(*table) : std::nullopt;
  if (routed) {
    ASSERT_TRUE(check.metrics.contains("primaryInterface"));
    EXPECT_EQ(check.metrics.at("primaryInterface"), *routed);
  }
}

}  // namespace
}  // namespace vesk
