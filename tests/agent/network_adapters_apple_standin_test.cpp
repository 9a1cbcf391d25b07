// The stand-in for the native network adapter list, used where Apple's
// frameworks are absent: it asks networksetup.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "agent/network_macos.h"
#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

Paths toolsAt(const std::string& root) {
  Paths paths;
  paths.toolRoot = root;
  return paths;
}

TEST(MacosHardwarePorts, RunsNetworksetupOffTheMac) {
  test::FakeToolRunner tools;
  tools.addOutput("/mac/usr/sbin/networksetup", {"-listallhardwareports"},
                  test::readFixture("macos/networksetup/listallhardwareports_usb_lan.txt"));
  EXPECT_EQ(networkAdapters(toolsAt("/mac"), tools),
            (std::map<std::string, std::string>{{"en0", "Wi-Fi"}, {"en7", "USB Ethernet"}}));

  test::FakeToolRunner failing;
  failing.add("/mac/usr/sbin/networksetup", {"-listallhardwareports"}, ToolResult{true, 1, "Hardware Port: Wi-Fi\nDevice: en0\n"});
  EXPECT_TRUE(networkAdapters(toolsAt("/mac"), failing).empty());
}

}  // namespace
}  // namespace vesk
