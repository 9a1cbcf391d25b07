// The network addresses check over recorded facts, connection records and
// the filter over the system's list of interface addresses.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "agent/interface_addresses.h"
#include "agent/network.h"

namespace vesk {
namespace {

using Metrics = std::map<std::string, std::optional<std::string>>;  // nothing: key absent

NetworkFacts facts(std::vector<AddressEntry> addresses, std::optional<std::string> route,
                   std::map<std::string, std::string> adapters, std::set<std::string> preferred = {}) {
  return NetworkFacts{std::move(addresses), std::move(route), std::move(adapters), std::move(preferred)};
}

std::vector<AddressEntry> thirtyAddresses() {
  std::vector<AddressEntry> entries;
  for (int i = 10; i < 40; ++i) entries.push_back({"en0", "10.0.0." + std::to_string(i)});
  return entries;
}

TEST(NetworkAddressesCheck, FollowsTheRules) {
  const std::string tenToTwentyNine = [] {
    std::string joined;
    for (int i = 10; i < 30; ++i) joined += (i > 10 ? "; en0=10.0.0." : "en0=10.0.0.") + std::to_string(i);
    return joined;
  }();
  struct Case {
    const char* name;
    NetworkFacts facts;
    std::string status, summary;
    Metrics metrics;
  } cases[] = {
      // Wi-Fi with an address and a link-local one, idle Ethernet, default route on en0
      {"wifi_and_idle_ethernet",
       facts({{"en0", "192.168.1.20"}, {"en0", "fe80::1c%en0"}}, "en0", {{"en0", "Wi-Fi"}, {"en1", "Ethernet"}},
             {"en0"}),
       "ok", "Wi-Fi connected \u00B7 Ethernet disconnected",
       {{"addressCount", "2"},
        {"addresses", "en0=192.168.1.20; en0=fe80::1c%en0"},
        {"interfaces", "en0"},
        {"connections",
         R"([{"address":"192.168.1.20","state":"connected","type":"Wi-Fi"},{"state":"disconnected","type":"Ethernet"}])"},
        {"primaryAddress", "192.168.1.20"},
        {"primaryInterface", "en0"}}},
      // only a self-assigned address: no primary, the adapter is disconnected
      {"self_assigned_only", facts({{"en0", "169.254.10.10"}}, "en0", {{"en0", "Wi-Fi"}}, {"en0"}), "ok",
       "Wi-Fi disconnected",
       {{"addressCount", "1"},
        {"connections", R"([{"state":"disconnected","type":"Wi-Fi"}])"},
        {"primaryAddress", std::nullopt},
        {"primaryInterface", std::nullopt}}},
      // a VPN holds the only usable address and no route is known: rule 4
      {"vpn_only", facts({{"en0", "fe80::1%en0"}, {"utun3", "10.8.0.2"}}, std::nullopt, {{"en0", "Wi-Fi"}}, {"en0"}),
       "ok", "Wi-Fi disconnected",
       {{"interfaces", "en0, utun3"},
        {"connections", R"([{"state":"disconnected","type":"Wi-Fi"}])"},
        {"primaryAddress", "10.8.0.2"},
        {"primaryInterface", "utun3"}}},
      // 30 addresses: all counted, the first 20 listed
      {"thirty_addresses", facts(thirtyAddresses(), "en0", {}), "ok", "Network adapter details collected",
       {{"addressCount", "30"}, {"addresses", tenToTwentyNine}, {"connections", "[]"}}},
      // nothing but loopback and bridges: nothing to report
      {"no_addresses_no_adapters", facts({}, std::nullopt, {}), "unknown",
       "Physical network adapter details are unavailable", {{"addressCount", std::nullopt}}},
      // the system's list could not be read
      {"addresses_unavailable", NetworkFacts{}, "unknown", "Network addresses unavailable",
       {{"connections", std::nullopt}}},
      // an adapter but no addresses at all: still reported
      {"adapter_without_addresses", facts({}, std::nullopt, {{"en0", "Wi-Fi"}}), "ok", "Wi-Fi disconnected",
       {{"addressCount", "0"}, {"addresses", ""}, {"interfaces", ""}, {"primaryInterface", std::nullopt}}},
      // the route's interface holds only IPv6: rule 2 takes it before en1's IPv4
      {"route_interface_ipv6_only",
       facts({{"en1", "192.168.2.3"}, {"utun2", "2001:db8::5"}}, "utun2", {{"en1", "Ethernet"}}, {"en1"}), "ok",
       "Ethernet connected", {{"primaryAddress", "2001:db8::5"}, {"primaryInterface", "utun2"}}},
      // the route's interface holds only link-local: rule 3 prefers a preferred interface's IPv4
      {"route_link_local_then_preferred",
       facts({{"bridge100", "192.168.64.1"}, {"en1", "10.1.2.3"}, {"utun0", "FE80::2%utun0"}}, "utun0",
             {{"en1", "Ethernet"}}, {"en1"}),
       "ok", "Ethernet connected", {{"primaryAddress", "10.1.2.3"}, {"primaryInterface", "en1"}}},
      // without preferred interfaces rule 4 takes the first usable entry in order
      {"rule_four_in_sorted_order",
       facts({{"utun1", "10.9.0.1"}, {"bridge100", "192.168.64.1"}, {"awdl0", "fe80::3%awdl0"}}, std::nullopt, {}),
       "ok", "Network adapter details collected",
       {{"primaryAddress", "192.168.64.1"}, {"primaryInterface", "bridge100"}, {"interfaces", "awdl0, bridge100, utun1"}}},
      // repeated entries count once; the route's IPv4 wins over its IPv6
      {"duplicates",
       facts({{"en0", "2001:db8::1"}, {"en0", "192.168.1.20"}, {"en0", "192.168.1.20"}}, "en0", {{"en0", "Wi-Fi"}}),
       "ok", "Wi-Fi connected",
       {{"addressCount", "2"}, {"addresses", "en0=192.168.1.20; en0=2001:db8::1"}, {"primaryAddress", "192.168.1.20"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Check check = networkAddressesCheck(c.facts);
    EXPECT_EQ(check.id, "network.addresses");
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.summary, c.summary);
    if (c.status == "unknown") {
      EXPECT_TRUE(check.metrics.empty());
    }
    for (const auto& [key, want] : c.metrics) {
      const auto found = check.metrics.find(key);
      if (!want) {
        EXPECT_EQ(found, check.metrics.end()) << key;
      } else if (found == check.metrics.end()) {
        ADD_FAILURE() << "missing " << key;
      } else if (key == "connections") {
        EXPECT_EQ(nlohmann::json::parse(found->second), nlohmann::json::parse(*want)) << key;
      } else {
        EXPECT_EQ(found->second, *want) << key;
      }
    }
  }
}

TEST(NetworkAddressesCheck, AsksTheSource) {
  struct FixedSource final : NetworkSource {
    NetworkFacts facts() override { return {std::vector<AddressEntry>{{"eth0", "192.0.2.2"}}, "eth0", {{"eth0", "Ethernet"}}, {}}; }
  } source;
  const Check check = networkAddressesCheck(source);
  EXPECT_EQ(check.summary, "Ethernet connected");
  EXPECT_EQ(check.metrics.at("primaryInterface"), "eth0");
}

TEST(AdapterConnection, ChoosesTheAddress) {
  struct Case {
    const char* name;
    std::vector<AddressEntry> entries;
    std::optional<std::string> address;
  } cases[] = {
      // IPv4 wins even when an IPv6 address sorts first
      {"ipv4_first", {{"en0", "2001:db8::1"}, {"en0", "203.0.113.5"}}, "203.0.113.5"},
      // without IPv4 the first address in text order
      {"ipv6_only", {{"en0", "fd00::9"}, {"en0", "2001:db8::1"}}, "2001:db8::1"},
      // link-local addresses of either family never connect
      {"link_local_only", {{"en0", "169.254.1.1"}, {"en0", "Fe80::1%en0"}}, std::nullopt},
      // other interfaces' addresses do not count
      {"other_interface", {{"en1", "10.0.0.1"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Record record = adapterConnection("en0", "Wi-Fi", c.entries);
    EXPECT_EQ(record.at("type"), "Wi-Fi");
    EXPECT_EQ(record.at("state"), c.address ? "connected" : "disconnected");
    if (c.address) {
      EXPECT_EQ(record.at("address"), *c.address);
    } else {
      EXPECT_FALSE(record.contains("address"));
    }
  }
}

TEST(InterfaceAddresses, KeepsAddressesOfInterfacesThatAreUp) {
  constexpr unsigned up = IFF_UP;
  const std::vector<RawInterfaceAddress> list = {
      {"lo", up | IFF_LOOPBACK, AF_INET, "127.0.0.1"},  // loopback
      {"eth0", up, AF_INET, "192.0.2.2"},                // kept
      {"eth0", up, AF_INET6, "fe80::1%eth0"},            // kept: link-local is judged later
      {"eth0", up, 17, std::nullopt},                    // link-layer address
      {"eth1", 0, AF_INET, "198.51.100.1"},              // interface down
      {"eth2", up, AF_INET6, std::nullopt},              // conversion failed
      {"tun0", up, 0, std::nullopt},                     // no address at all
  };
  const std::vector<AddressEntry> want = {{"eth0", "192.0.2.2"}, {"eth0", "fe80::1%eth0"}};
  EXPECT_EQ(usableAddressEntries(list), want);
}

TEST(InterfaceAddresses, AnEmptyOrFailedListIsUnavailable) {
  EXPECT_EQ(interfaceAddressEntries([] { return std::nullopt; }), std::nullopt);
  EXPECT_EQ(interfaceAddressEntries([] { return std::vector<RawInterfaceAddress>{}; }), std::nullopt);
  EXPECT_EQ(interfaceAddressEntries(nullptr), std::nullopt);
  // Interfaces without usable addresses are not a failure.
  const auto loopbackOnly = interfaceAddressEntries([] {
    return std::vector<RawInterfaceAddress>{{"lo", IFF_UP | IFF_LOOPBACK, AF_INET, "127.0.0.1"}};
  });
  ASSERT_TRUE(loopbackOnly);
  EXPECT_TRUE(loopbackOnly->empty());
}

TEST(InterfaceAddresses, ReadsThisMachine) {
  const auto list = readSystemInterfaceAddresses();
  ASSERT_TRUE(list);
  const bool loopback = std::any_of(list->begin(), list->end(), [](const RawInterfaceAddress& a) {
    return (a.flags & IFF_LOOPBACK) != 0 && a.family == AF_INET && a.numericHost == "127.0.0.1";
  });
  EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace vesk
