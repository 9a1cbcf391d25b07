// The agent wired to its macOS sources, run against a tree of stand-in tools
// that print outputs recorded on Macs: what a VESK_CHECK_SOURCES=macos build
// does on this host. The whole report is compared with a golden file.
#include <gtest/gtest.h>

#include "agent/check_sources.h"
#include "agent/inventory_macos.h"
#include "agent/log_checks_macos.h"
#include "common/report/report_json.h"
#include "support/fake_tool_tree.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"
#include "tests/agent/agent_golden.h"

namespace vesk {
namespace {

using test::fixturePath;
using test::TemporaryFolder;
using test::writeFile;

// Boot time + 1d 0h.
const std::chrono::system_clock::time_point kNow{std::chrono::seconds{1426092397}};

// The recorded outputs the macOS sources ask for.
void addMacTools(test::FakeToolTree& tools) {
  tools.addFile("/usr/bin/sw_vers", {"-buildVersion"}, fixturePath("macos/sw_vers/buildVersion.txt"));
  tools.addFile("/usr/sbin/system_profiler", {"-json", "SPHardwareDataType"},
                fixturePath("macos/system_profiler/SPHardwareDataType_apple_silicon.json"));
  tools.addText("/usr/sbin/sysctl", {"-n", "kern.osproductversion"}, "15.7.1\n");
  tools.addText("/usr/sbin/sysctl", {"-n", "hw.model"}, "Mac14,2\n");
  tools.addText("/usr/sbin/sysctl", {"-n", "machdep.cpu.brand_string"}, "Apple M2\n");
  tools.addText("/usr/sbin/sysctl", {"-n", "hw.memsize"}, "17179869184\n");
  tools.addFile("/usr/sbin/sysctl", {"-n", "kern.boottime"}, fixturePath("macos/sysctl/kern_boottime.txt"));
  tools.addText("/usr/sbin/scutil", {"--get", "ComputerName"}, "Reception iMac\n");
  tools.addFile("/usr/sbin/ioreg", {"-rd1", "-c", "IOPlatformExpertDevice"},
                fixturePath("macos/ioreg/IOPlatformExpertDevice.txt"));
  tools.addFile("/usr/sbin/diskutil", {"info", "-plist", "/"},
                fixturePath("macos/diskutil/info_root_apfs_internal_verified.plist"));
  tools.addFile("/usr/bin/log", logShowArguments("1h", kStoragePredicate),
                fixturePath("macos/log/storage_errors.txt"));
  tools.addFile("/usr/bin/log", logShowArguments("30d", kXProtectPredicate),
                fixturePath("macos/log/xprotect_malware.txt"));
  tools.addFile("/usr/bin/memory_pressure", {"-Q"},
                fixturePath("macos/memory_pressure/quiet_apple_silicon_48gb.txt"));
  tools.addFile("/usr/bin/vm_stat", {}, fixturePath("macos/vm_stat/apple_silicon_light_compression.txt"));
  tools.addFile("/usr/sbin/system_profiler", {"-json", "SPPowerDataType"},
                fixturePath("macos/system_profiler/SPPowerDataType_apple_silicon_good.json"));
  tools.addFile("/usr/sbin/ioreg", {"-r", "-c", "AppleSmartBattery", "-l"},
                fixturePath("macos/ioreg/AppleSmartBattery_apple_silicon.txt"));
  tools.addFile("/usr/bin/fdesetup", {"status"}, fixturePath("macos/fdesetup/on.txt"));
  tools.addFile("/sbin/route", {"-n", "get", "default"}, fixturePath("macos/route/get_default_en0.txt"));
  tools.addFile("/usr/sbin/networksetup", {"-listallhardwareports"},
                fixturePath("macos/networksetup/listallhardwareports_usb_lan.txt"));
}

// A diagnostic report placed `age` before the clock's now.
void placeReport(const std::filesystem::path& folder, const std::string& name,
                 const std::string& contents, std::chrono::seconds age) {
  writeFile(folder / name, contents);
  test::setModified(folder / name, kNow - age);
}

// Checks whose facts come from this host even in the macOS sources (file
// system capacity, interface addresses) are masked before comparing.
std::string withHostFactsMasked(const std::string& document) {
  auto report = decodeReport(document);
  if (!report) return document;
  for (auto& check : report->checks) {
    if (check.id == "storage.capacity" || check.id == "network.addresses") {
      check.metrics = {{"masked", "host-dependent"}};
      check.summary = "host-dependent";
    }
  }
  return encodeReport(*report);
}

TEST(MacosSourcesAgent, ReportMatchesGolden) {
  // Compact log stamps are local time: pin the zone the golden was made in.
  const test::ScopedTimeZone utc("UTC");

  TemporaryFolder folder;
  Paths paths;
  paths.root = folder / "root";
  paths.toolRoot = folder / "tools";
  paths.home = folder / "home";
  paths.user = macosUserFolders(paths.home);

  test::FakeToolTree tools(paths.toolRoot);
  addMacTools(tools);
  tools.write();
  test::writeInfoPlist(paths.system("/Applications/VeskMonitoring.app"), "1.0.0", "100");
  test::writeInfoPlist(paths.home / "Applications" / "Daylite.app", "2024.1", "7");
  using namespace std::chrono_literals;
  const auto userReports = paths.home / "Library" / "Logs" / "DiagnosticReports";
  for (const char* name : {"Agent Max-2025-11-03-064710.ips", "qlcplus-2025-12-01-200611.ips"}) {
    placeReport(userReports, name, test::readFixture(std::string("macos/DiagnosticReports/") + name), 2h);
  }
  placeReport(paths.system("/Library/Logs/DiagnosticReports"), "Kernel-2015-03-11-120000.panic", "panic", 48h);

  PosixToolRunner runner;
  CheckSources sources = makeMacosCheckSources(paths, runner);
  // Root owns the console: nobody is signed in, whoever runs the test.
  sources.inventory = std::make_unique<MacosInventorySource>(paths, runner, *sources.macosSystem,
                                                             [] { return std::optional<std::uint32_t>(0); });
  std::string report = test::agentReport(paths, runner, sources, kNow, 0x10);
  ASSERT_TRUE(decodeReport(report));
  test::expectGolden(withHostFactsMasked(report), "agent/macos_sources_report.expected.json");
}

}  // namespace
}  // namespace vesk
