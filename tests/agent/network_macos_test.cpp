// The macOS network source: route and networksetup outputs recorded on
// Macs, the adapter rules, and the source with stand-in tools.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>

#include "agent/network_macos.h"
#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using Type = MacInterfaceType;

Paths toolsAt(const std::string& root) {
  Paths paths;
  paths.toolRoot = root;
  return paths;
}

TEST(MacosRouteInterface, ParsesTheInterfaceLine) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> want;
  } cases[] = {
      // a Mac on Wi-Fi
      {"recorded", test::readFixture("macos/route/get_default_en0.txt"), "en0"},
      // spaces and tabs around key and value
      {"padding", "  interface \t:\t utun4 \n", "utun4"},
      // an empty value is skipped for a later line
      {"empty_value_then_value", "interface:\ninterface: en1\n", "en1"},
      // only the first ":" splits
      {"second_colon_kept", "interface: en1:x\n", "en1:x"},
      // a similar key is not the key
      {"other_key", "interfaces: en0\n  Interface: en0\n", std::nullopt},
      // the tool's complaint about a missing default route
      {"not_in_table", "route: writing to routing socket: not in table\n", std::nullopt},
      // no output at all
      {"empty", "", std::nullopt},
      // binary junk
      {"junk", std::string("\xff\x00\x01interface\xfe", 13), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseRouteInterface(c.output), c.want);
  }
}

TEST(MacosRouteInterface, RunsTheRouteTool) {
  struct Case {
    const char* name;
    std::optional<ToolResult> result;  // nothing: the tool is missing
    std::optional<std::string> want;
  } cases[] = {
      // the recorded answer
      {"ok", ToolResult{true, 0, test::readFixture("macos/route/get_default_en0.txt")}, "en0"},
      // no default route: the tool fails
      {"exit_1", ToolResult{true, 1, "  interface: en0\n"}, std::nullopt},
      // the tool is missing
      {"missing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeToolRunner tools;
    if (c.result) tools.add("/mac/sbin/route", {"-n", "get", "default"}, *c.result);
    EXPECT_EQ(defaultRouteInterface(toolsAt("/mac"), tools), c.want);
    ASSERT_EQ(tools.calls().size(), 1u);
    EXPECT_EQ(tools.calls()[0].first, "/mac/sbin/route");
  }
}

TEST(MacosAdapterTable, AppliesTheAdapterRules) {
  struct Case {
    const char* name;
    std::vector<MacNetworkInterface> interfaces;
    std::map<std::string, std::string> want;
  } cases[] = {
      // the three labels
      {"labels",
       {{"en0", Type::ieee80211, "Wi-Fi"}, {"en1", Type::ethernet, "Ethernet"},
        {"en7", Type::ethernet, "USB 10/100/1000 LAN"}},
       {{"en0", "Wi-Fi"}, {"en1", "Ethernet"}, {"en7", "USB Ethernet"}}},
      // bridges are skipped whatever the case of the name
      {"bridge", {{"en2", Type::ethernet, "Thunderbolt BRIDGE"}}, {}},
      // names must begin with "en"
      {"not_en", {{"bridge0", Type::ethernet, "Thunderbolt Bridge"}, {"awdl0", Type::ieee80211, ""}}, {}},
      // no BSD name, unknown type or another type
      {"skipped",
       {{std::nullopt, Type::ethernet, "Ethernet"}, {"en3", std::nullopt, "Ethernet"}, {"en4", Type::other, "iPhone USB"}},
       {}},
      // no display name is plain Ethernet
      {"no_display_name", {{"en5", Type::ethernet, ""}}, {{"en5", "Ethernet"}}},
      // a name seen twice keeps the last label
      {"last_wins", {{"en0", Type::ethernet, "Ethernet"}, {"en0", Type::ieee80211, "Wi-Fi"}}, {{"en0", "Wi-Fi"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(adapterTable(c.interfaces), c.want);
  }
}

TEST(MacosHardwarePorts, ReadsRecordedListings) {
  struct Case {
    const char* fixture;
    std::vector<MacNetworkInterface> interfaces;
    std::map<std::string, std::string> adapters;
  } cases[] = {
      // a MacBook Pro with Thunderbolt ports, a Thunderbolt Ethernet adapter and tethering
      {"macos/networksetup/listallhardwareports_thunderbolt_ethernet.txt",
       {{"en0", Type::ieee80211, "Wi-Fi"},
        {"en1", Type::ethernet, "Thunderbolt 1"},
        {"en2", Type::ethernet, "Thunderbolt 2"},
        {"en3", Type::other, "Bluetooth PAN"},
        {"en4", Type::other, "iPhone USB"},
        {"en5", Type::ethernet, "Thunderbolt Ethernet"},
        {"bridge0", Type::ethernet, "Thunderbolt Bridge"}},
       {{"en0", "Wi-Fi"}, {"en1", "Ethernet"}, {"en2", "Ethernet"}, {"en5", "Ethernet"}}},
      // a Mac with a USB LAN adapter
      {"macos/networksetup/listallhardwareports_usb_lan.txt",
       {{"en7", Type::ethernet, "USB 10/100/1000 LAN"},
        {"en0", Type::ieee80211, "Wi-Fi"},
        {"bridge0", Type::ethernet, "Thunderbolt Bridge"}},
       {{"en0", "Wi-Fi"}, {"en7", "USB Ethernet"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto interfaces = parseHardwarePorts(test::readFixture(c.fixture));
    EXPECT_EQ(interfaces, c.interfaces);
    EXPECT_EQ(adapterTable(interfaces), c.adapters);
  }
}

TEST(MacosHardwarePorts, ToleratesBrokenListings) {
  // A device line without its port, a port without a device, junk.
  EXPECT_TRUE(parseHardwarePorts("Device: en9\n\nHardware Port: Wi-Fi\n\nDevice: en0\n").empty());
  EXPECT_TRUE(parseHardwarePorts(std::string("\xff\xfe\x00Hardware Port:", 17)).empty());
  // "AirPort" is what older systems call Wi-Fi; CRLF line ends are accepted.
  const std::vector<MacNetworkInterface> airport = {{"en1", Type::ieee80211, "AirPort"}};
  EXPECT_EQ(parseHardwarePorts("Hardware Port: AirPort\r\nDevice: en1\r\n"), airport);
}

TEST(MacosNetworkSource, BuildsTheCheckFromRecordedOutputs) {
  test::FakeToolRunner tools;
  tools.addOutput("/mac/sbin/route", {"-n", "get", "default"}, test::readFixture("macos/route/get_default_en0.txt"));
  const InterfaceAddressReader addresses = [] {
    return std::vector<RawInterfaceAddress>{{"lo0", IFF_UP | IFF_LOOPBACK, AF_INET, "127.0.0.1"},
                                            {"en0", IFF_UP, AF_INET6, "fe80::4e:6f62:f43f:d284%en0"},
                                            {"en0", IFF_UP, AF_INET, "10.33.48.133"},
                                            {"utun0", IFF_UP, AF_INET6, "fe80::ce81:b1c:bd2c:69e%utun0"}};
  };
  const MacInterfaceLister interfaces = [] {
    return parseHardwarePorts(test::readFixture("macos/networksetup/listallhardwareports_thunderbolt_ethernet.txt"));
  };
  MacosNetworkSource source(toolsAt("/mac"), tools, addresses, interfaces);
  const NetworkFacts facts = source.facts();
  EXPECT_EQ(facts.defaultRouteInterface, "en0");
  EXPECT_EQ(facts.preferredInterfaces, std::set<std::string>{"en0"});

  const Check check = networkAddressesCheck(facts);
  EXPECT_EQ(check.status, "ok");
  EXPECT_EQ(check.summary,
            "Wi-Fi connected \u00B7 Ethernet disconnected \u00B7 Ethernet disconnected \u00B7 Ethernet disconnected");
  EXPECT_EQ(check.metrics.at("addressCount"), "3");
  EXPECT_EQ(check.metrics.at("interfaces"), "en0, utun0");
  EXPECT_EQ(check.metrics.at("primaryInterface"), "en0");
  EXPECT_EQ(check.metrics.at("primaryAddress"), "10.33.48.133");
}

TEST(MacosNetworkSource, StopsWhenAddressesAreUnavailable) {
  test::FakeToolRunner tools;
  MacosNetworkSource source(toolsAt("/mac"), tools, [] { return std::nullopt; },
                            [] { return std::vector<MacNetworkInterface>{}; });
  EXPECT_EQ(networkAddressesCheck(source).summary, "Network addresses unavailable");
  EXPECT_TRUE(tools.calls().empty());
}

}  // namespace
}  // namespace vesk
