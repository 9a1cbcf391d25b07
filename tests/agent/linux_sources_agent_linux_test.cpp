// The agent wired to its Linux sources over one recorded machine assembled
// from the fixture trees: what the Linux build reports about a Debian KVM
// guest with a laptop battery. What the kernel answers directly (boot time,
// the root file system, interface addresses) comes from fixed readers, and
// the tools from a fake runner, so the whole report is compared with a
// golden file.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <filesystem>

#include "agent/check_sources.h"
#include "agent/crash_reports_linux.h"
#include "agent/inventory_linux.h"
#include "agent/log_checks_linux.h"
#include "agent/network_linux.h"
#include "agent/storage_linux.h"
#include "agent/tool_paths.h"
#include "common/report/report_json.h"
#include "support/fake_tool_runner.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"
#include "tests/agent/agent_golden.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::fixturePath;
using test::readFixture;

// Ten minutes after the recorded journal begins.
const std::chrono::system_clock::time_point kNow{std::chrono::seconds{1714559430}};
// Booted 1d 2h before.
constexpr std::int64_t kBootTime = 1714559430 - (26 * 3600);

// The fixture trees the machine is made of; none overlaps another.
constexpr std::array kTrees = {
    "debian12_kvm",            // os-release, kernel, memory, processor, routes, adapters
    "rootfs_plain_virtio",     // "/" on /dev/vda without encryption
    "gdm_login_screen",        // nobody signed in at seat0
    "thinkpad_energy_battery", // a system battery
    "systemd_tablet_example",  // the pretty host name
    "debian12_kdump",          // a kdump folder
    "pstore_ramoops",          // pstore records of a panic
    "ubuntu2004_apport",       // an apport crash report
};

void assembleRoot(const fs::path& root) {
  for (const char* tree : kTrees) {
    fs::copy(fixturePath(std::string("linux/") + tree), root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}

// Copies carry the time they were made: date the crash records against the
// fake clock instead.
void dateCrashRecords(const fs::path& root) {
  test::setModified(root / "var/crash/202404301512", kNow - 48h);
  test::setModified(root / "var/crash/_opt_count.1000.crash", kNow - 1h);
  for (const auto& entry : fs::directory_iterator(root / "sys/fs/pstore")) test::setModified(entry.path(), kNow - 48h);
}

// The tools' recorded answers.
void addTools(test::FakeToolRunner& runner, const Paths& paths) {
  const auto journalctl = paths.tool(tools::kJournalctl).string();
  runner.addOutput(journalctl, linux_logs::kernelJournalArguments(),
                  readFixture("linux/journal/kernel_storage_errors.json"));
  runner.addOutput(journalctl, linux_logs::clamavJournalArguments(),
                  readFixture("linux/journal/clamav_detections.json"));
  runner.addOutput(paths.tool(tools::kCoredumpctl).string(), linux_crash::coredumpctlArguments(kNow - 24h),
                  readFixture("linux/coredump/coredumpctl-json-short.json"));
  // smartctl reaches the virtio disk but cannot tell its type.
  runner.add(paths.tool(tools::kSmartctl).string(), {"-H", "-j", "/dev/vda"},
            ToolResult{true, 1, readFixture("linux/smartctl/health_virtio_unable_to_detect_device_type.json")});
}

std::vector<RawInterfaceAddress> guestAddresses() {
  return {{"lo", IFF_UP | IFF_LOOPBACK, AF_INET, "127.0.0.1"},
          {"eth0", IFF_UP, AF_INET, "192.168.122.24"},
          {"eth0", IFF_UP, AF_INET6, "fe80::5054:ff:fe12:3456%eth0"}};
}

RootFileSystemReader virtioRoot() {
  return {[] { return std::optional(VolumeCapacity{21'474'836'480u, 32'212'254'720u}); },
          [] { return std::optional(BlockDeviceNumber{254, 0}); }};
}

TEST(LinuxSourcesAgent, ReportMatchesGolden) {
  const test::ScopedTimeZone utc("UTC");
  test::TemporaryFolder folder;
  Paths paths;
  paths.root = folder / "root";
  paths.toolRoot = folder / "tools";
  paths.home = folder / "home";
  paths.user.home = paths.home;
  paths.user.applicationSupport = paths.home / ".local/share";
  paths.user.agentState = paths.home / ".local/state";

  assembleRoot(paths.root);
  dateCrashRecords(paths.root);
  // journalctl answers from recordings; the journal file only has to be there.
  test::writeFile(paths.system("/var/log/journal/0f1e2d3c4b5a69788796a5b4c3d2e1f0/system.journal"), "");
  test::writeFile(paths.tool(tools::kClamscan), "", 0755);  // ClamAV is installed
  test::writeInfoPlist(paths.locations().applicationBundle(), "1.0.0", "100");
  test::writeInfoPlist(paths.system("/Applications/Daylite.app"), "2024.1", "7");

  test::FakeToolRunner tools;
  addTools(tools, paths);
  CheckSources sources = makeLinuxCheckSources(paths, tools);
  sources.inventory = std::make_unique<LinuxInventorySource>(paths, [] { return std::optional(kBootTime); });
  sources.storage = std::make_unique<LinuxStorageSource>(paths, tools, virtioRoot());
  sources.network = std::make_unique<LinuxNetworkSource>(paths, [] { return std::optional(guestAddresses()); });
  const std::string report = test::agentReport(paths, tools, sources, kNow, 0x20);
  ASSERT_TRUE(decodeReport(report)) << report;
  test::expectGolden(report, "agent/linux_sources_report.expected.json");
}

}  // namespace
}  // namespace vesk
