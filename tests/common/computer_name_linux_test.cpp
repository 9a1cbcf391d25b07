// The Linux computer names: machine-info's pretty host name, and the
// system source over recorded machine trees.
#include "common/computer_name_linux.h"

#include <gtest/gtest.h>

#include "common/computer_name.h"
#include "support/test_support.h"

namespace vesk {
namespace {

TEST(LinuxComputerName, PrettyHostName) {
  struct Case {
    std::string_view machineInfo;
    std::optional<std::string> want;
  } cases[] = {
      {"PRETTY_HOSTNAME=\"Lennart's Tablet\"\nCHASSIS=tablet\n", "Lennart's Tablet"},  // quoted
      {"PRETTY_HOSTNAME=Studio\n", "Studio"},                                          // bare
      {"PRETTY_HOSTNAME=\"  Spaced  \"\n", "Spaced"},                                  // trimmed
      {"PRETTY_HOSTNAME=\n", std::nullopt},                                            // empty
      {"CHASSIS=tablet\n", std::nullopt},                                              // absent
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::prettyHostName(c.machineInfo), c.want) << c.machineInfo;
}

TEST(LinuxComputerName, SystemSourceReadsMachineInfoBelowItsRoot) {
  const auto tablet = makeSystemComputerNameSource(test::fixturePath("linux/systemd_tablet_example"));
  EXPECT_EQ(tablet->userVisibleName(), "Lennart's Tablet");
  EXPECT_EQ(tablet->hostName(), processHostName());

  const auto noMachineInfo = makeSystemComputerNameSource(test::fixturePath("linux/debian12_kvm"));
  EXPECT_EQ(noMachineInfo->userVisibleName(), std::nullopt);
  EXPECT_EQ(noMachineInfo->hostName(), processHostName());
}

}  // namespace
}  // namespace vesk
