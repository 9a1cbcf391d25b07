// The Linux sources of the inventory facts and /proc/sys parameters: their
// parsers, the sources on recorded machine trees, and a sanity run on this
// machine.
#include <gtest/gtest.h>
#include <pwd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>

#include "agent/inventory_linux.h"
#include "agent/kernel_parameters_linux.h"
#include "support/test_support.h"
#include "tests/agent/linux_fixture_paths.h"

namespace vesk {
namespace {

using test::fixtureRoot;
using test::rootedAt;


// One `struct utmp` record as glibc writes it to /run/utmp.
std::string utmpRecord(short type, std::string_view line, std::string_view user) {
  struct utmp record{};
  record.ut_type = type;
  std::memcpy(record.ut_line, line.data(), std::min(line.size(), sizeof record.ut_line));
  std::memcpy(record.ut_user, user.data(), std::min(user.size(), sizeof record.ut_user));
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

TEST(LinuxOsVersion, VersionIdText) {
  struct Case {
    std::string_view versionId;
    std::optional<std::string> want;
  } cases[] = {
      {"12", "12.0.0"},                                  // Debian
      {"24.04", "24.04.0"},                              // Ubuntu: its leading zero kept
      {"3.20.1", "3.20.1"},                              // Alpine
      {"20240721.0.248532", "20240721.0.248532"},        // Arch image build
      {"1.2.3.4", "1.2.3"},                              // extra parts ignored
      {"bookworm", std::nullopt},                        // a code name
      {"9.4-beta", std::nullopt},                        // not all digits
      {"12.", std::nullopt},                             // empty part
      {"", std::nullopt},                                // empty
      {"99999999999999999999", std::nullopt},            // no plausible version part
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::versionIdText(c.versionId), c.want) << c.versionId;
}

TEST(LinuxOsVersion, FactsFromOsReleaseAndKernel) {
  struct Case {
    std::string name;
    std::string osRelease;
    std::optional<std::string_view> kernel;
    std::string wantName;
    std::optional<std::string> wantVersion;
    std::optional<std::string> wantBuild;
  } cases[] = {
      // this machine
      {"debian",
       test::readFixture("linux/debian12_kvm/etc/os-release"),
       "6.18.44-fc-v2771\n",
       "Debian GNU/Linux",
       "12.0.0",
       "6.18.44-fc-v2771"},
      // Ubuntu's two-part VERSION_ID, digits as written
      {"ubuntu",
       test::readFixture("linux/ubuntu2204/usr/lib/os-release"),
       "5.15.0-105-generic\n",
       "Ubuntu",
       "22.04.0",
       "5.15.0-105-generic"},
      {"ubuntu 24.04", test::readFixture("linux/ubuntu2404/usr/lib/os-release"), "6.8.0-31-generic", "Ubuntu",
       "24.04.0", "6.8.0-31-generic"},
      // Arch Linux without VERSION_ID: named alone, the kernel only the build
      {"arch", test::readFixture("linux/arch_rolling/usr/lib/os-release"), "6.9.3-arch1-1", "Arch Linux",
       std::nullopt, "6.9.3-arch1-1"},
      // Debian testing: no VERSION_ID, the pretty name says which
      {"debian testing",
       "PRETTY_NAME=\"Debian GNU/Linux trixie/sid\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n",
       "6.7.12-amd64", "Debian GNU/Linux trixie/sid", std::nullopt, "6.7.12-amd64"},
      // a code name as VERSION_ID and no PRETTY_NAME: NAME alone
      {"codename", "NAME=Sid\nVERSION_ID=unstable\n", "6.7.12-amd64", "Sid", std::nullopt, "6.7.12-amd64"},
      // no os-release, no kernel release
      {"nothing", "", std::nullopt, "Linux", std::nullopt, std::nullopt},
      // an empty NAME and a blank kernel release
      {"blank", "NAME=\"  \"\nVERSION_ID=1\n", " \n", "Linux", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    const OsVersionFacts facts = linux_facts::osVersionFacts(c.osRelease, c.kernel);
    EXPECT_EQ(facts.systemName, c.wantName) << c.name;
    EXPECT_EQ(facts.version, c.wantVersion) << c.name;
    EXPECT_EQ(facts.build, c.wantBuild) << c.name;
  }
}

TEST(LinuxHardware, MemTotal) {
  struct Case {
    std::string name;
    std::string meminfo;
    std::optional<std::uint64_t> want;
  } cases[] = {
      // this machine
      {"debian", test::readFixture("linux/debian12_kvm/proc/meminfo"), 24683536ull * 1024},
      // not the first line
      {"later", "MemFree: 1 kB\nMemTotal:  2048 kB\n", 2048ull * 1024},
      // no MemTotal
      {"missing", "MemFree: 1 kB\n", std::nullopt},
      // an unknown unit
      {"unit", "MemTotal: 2048 MB\n", std::nullopt},
      // no number
      {"garbage", "MemTotal: lots kB\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::memTotalBytes(c.meminfo), c.want) << c.name;
}

TEST(LinuxHardware, ProcessorName) {
  struct Case {
    std::string name;
    std::string cpuinfo;
    std::optional<std::string> want;
  } cases[] = {
      // x86: the first "model name"
      {"x86", test::readFixture("linux/debian12_kvm/proc/cpuinfo"), "AMD EPYC"},
      // 64-bit ARM board: no "model name", the SoC
      {"arm64", test::readFixture("linux/raspberrypi3bplus_arm64/proc/cpuinfo"), "BCM2835"},
      // 32-bit ARM kernels print a "model name" per core
      {"arm32", "processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\n\nHardware\t: BCM2835\n",
       "ARMv7 Processor rev 4 (v7l)"},
      // only the board's name
      {"board", "processor\t: 0\nModel\t\t: Some Board Rev 2\n", "Some Board Rev 2"},
      // x86's numeric "model" is not a name
      {"lowercase", "model\t\t: 1\n", std::nullopt},
      // an empty name is skipped
      {"empty", "model name\t:   \nmodel name\t: Second\n", "Second"},
      // nothing usable
      {"none", "processor\t: 0\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::processorName(c.cpuinfo), c.want) << c.name;
}

TEST(LinuxHardware, DmiText) {
  struct Case {
    std::string_view raw;
    std::optional<std::string> want;
  } cases[] = {
      {"PowerEdge R6515\n", "PowerEdge R6515"},    // trimmed
      {"To be filled by O.E.M.\n", std::nullopt},  // placeholders...
      {"To Be Filled By O.E.M.", std::nullopt},    // ...in any case
      {"Default string", std::nullopt},
      {"System Product Name", std::nullopt},
      {"SYSTEM MANUFACTURER", std::nullopt},
      {"System Serial Number", std::nullopt},
      {"Not Specified", std::nullopt},
      {"None", std::nullopt},
      {"  \n", std::nullopt},                  // blank
      {"", std::nullopt},                      // empty
      {"None Such Model", "None Such Model"},  // only whole values count
      {"Caf\xE9", "Caf\xEF\xBF\xBD"},          // made valid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::dmiText(c.raw), c.want) << c.raw;
  EXPECT_TRUE(linux_facts::isPlaceholder(" \t"));
  EXPECT_FALSE(linux_facts::isPlaceholder("PowerEdge"));
}

TEST(LinuxHardware, DeviceTreeText) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view raw;
    std::optional<std::string> want;
  } cases[] = {
      {"Raspberry Pi 4 Model B Rev 1.1\0"sv, "Raspberry Pi 4 Model B Rev 1.1"},  // NUL-terminated
      {"Pine64 PinePhone\0\0"sv, "Pine64 PinePhone"},                            // several NULs
      {"No terminator"sv, "No terminator"},                                      // none at all
      {"\0"sv, std::nullopt},                                                    // empty
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::deviceTreeText(c.raw), c.want);
}

TEST(LinuxHardware, MachineName) {
  struct Case {
    std::optional<std::string> vendor, product, want;
  } cases[] = {
      {"Dell Inc.", "PowerEdge R6515", "Dell Inc. PowerEdge R6515"},  // vendor, then product
      {"HP", "HP EliteBook 1040 G4", "HP EliteBook 1040 G4"},         // vendor not repeated
      {"hp", "HP ProBook 450", "HP ProBook 450"},                     // in any case
      {"HP", "HPE ProLiant", "HP HPE ProLiant"},                      // only a whole word counts
      {std::nullopt, "PowerEdge R6515", "PowerEdge R6515"},           // no vendor
      {"Dell Inc.", std::nullopt, std::nullopt},                      // no product
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::machineName(c.vendor, c.product), c.want);
}

TEST(LinuxConsole, SeatAndSessionFiles) {
  const auto seat = linux_facts::parseSeatFile(test::readFixture("linux/gnome_desktop_logind/run/systemd/seats/seat0"));
  EXPECT_EQ(seat.activeSession, "2");
  EXPECT_EQ(seat.activeUid, 1000u);

  struct Case {
    std::string_view text;
    std::optional<std::string> session;
    std::optional<std::uint32_t> uid;
  } cases[] = {
      {"IS_SEAT0=1\nACTIVE=c2\n", "c2", std::nullopt},           // older logind: the session only
      {"IS_SEAT0=1\n", std::nullopt, std::nullopt},              // nobody on the seat
      {"ACTIVE=\nACTIVE_UID=-1\n", std::nullopt, std::nullopt},  // empty and negative
      {"ACTIVE_UID=4294967296\n", std::nullopt, std::nullopt},   // beyond uid_t
  };
  for (const auto& c : cases) {
    const auto parsed = linux_facts::parseSeatFile(c.text);
    EXPECT_EQ(parsed.activeSession, c.session) << c.text;
    EXPECT_EQ(parsed.activeUid, c.uid) << c.text;
  }

  const auto greeter =
      linux_facts::parseSessionFile(test::readFixture("linux/gdm_login_screen/run/systemd/sessions/c1"));
  EXPECT_EQ(greeter.uid, 120u);
  EXPECT_EQ(greeter.sessionClass, "greeter");
}

TEST(LinuxConsole, SessionNamesAreNeverPaths) {
  struct Case {
    std::string_view name;
    bool want;
  } cases[] = {
      {"2", true},                // numbered session
      {"c1", true},               // display-manager session
      {"", false},                // empty
      {"..", false},              // parent folder
      {"../seats/seat0", false},  // a path
      {"/etc/passwd", false},     // an absolute path
      {"2 c1", false},            // a list
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::isSessionName(c.name), c.want) << c.name;
}

TEST(LinuxConsole, LocalConsoleLines) {
  struct Case {
    std::string_view line;
    bool want;
  } cases[] = {
      {"tty1", true},    // virtual console
      {"tty12", true},   // two digits
      {":0", true},      // X display
      {":1.0", true},    // display and screen
      {"pts/0", false},  // ssh or a terminal window
      {"tty", false},    // no number
      {"ttyS0", false},  // serial line
      {":", false},      // no display number
      {":0.", false},    // no screen number
      {"", false},       // empty
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::isLocalConsoleLine(c.line), c.want) << c.line;
}

TEST(LinuxConsole, UtmpRecords) {
  struct Case {
    std::string name;
    std::string records;
    std::optional<std::string> want;
  } cases[] = {
      // the remote login comes first and is skipped
      {"console after ssh",
       utmpRecord(BOOT_TIME, "~", "reboot") + utmpRecord(USER_PROCESS, "pts/0", "admin") +
           utmpRecord(USER_PROCESS, "tty1", "alice"),
       "alice"},
      // a graphical login on the X display
      {"display", utmpRecord(USER_PROCESS, ":0", "bob"), "bob"},
      // a getty waiting on tty1 is nobody
      {"getty", utmpRecord(LOGIN_PROCESS, "tty1", "LOGIN"), std::nullopt},
      // a logged-out record keeps its line but is no login
      {"dead", utmpRecord(DEAD_PROCESS, "tty2", "carol"), std::nullopt},
      // a name filling the whole field has no terminating NUL
      {"long name", utmpRecord(USER_PROCESS, "tty3", std::string(sizeof(utmp{}.ut_user), 'x')),
       std::string(sizeof(utmp{}.ut_user), 'x')},
      // a torn last record is ignored
      {"partial", utmpRecord(USER_PROCESS, "tty1", "dave").substr(0, 100), std::nullopt},
      // empty file
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::utmpConsoleUser(c.records), c.want) << c.name;
}

TEST(LinuxKernelParameters, NamesMapBelowProcSys) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name;
    std::optional<std::string> want;
  } cases[] = {
      {"kernel.hostname", "kernel/hostname"},          // dots become slashes
      {"net.ipv4.ip_forward", "net/ipv4/ip_forward"},  // deeper
      {"kernel", "kernel"},                            // a folder name is still a name
      {"", std::nullopt},                              // empty
      {".", std::nullopt},                             // only a dot
      {"..", std::nullopt},                            // parent
      {"kernel..hostname", std::nullopt},              // empty component
      {".kernel.hostname", std::nullopt},              // leading dot
      {"kernel.hostname.", std::nullopt},              // trailing dot
      {"kernel/../../etc/shadow", std::nullopt},       // a path
      {"kernel.host\0name"sv, std::nullopt},           // NUL
  };
  for (const auto& c : cases) EXPECT_EQ(linux_facts::procSysRelativePath(c.name), c.want) << c.name;
}

TEST(LinuxKernelParameters, ReadsTheFile) {
  const ProcSysKernelParameters kernel(fixtureRoot("debian12_kvm"));
  EXPECT_EQ(kernel.rawValue("kernel.hostname"), "vm\n");
  EXPECT_EQ(sysctlString(kernel, "kernel.osrelease"), "6.18.44-fc-v2771");
  EXPECT_EQ(kernel.rawValue("kernel.no_such_parameter"), std::nullopt);
  // A folder is not a value.
  EXPECT_EQ(kernel.rawValue("kernel"), std::nullopt);
  EXPECT_EQ(kernel.rawValue("..kernel.hostname"), std::nullopt);
}

TEST(LinuxInventorySource, MachineTrees) {
  struct Case {
    std::string machine;
    std::optional<std::uint64_t> memoryBytes;
    std::optional<std::string> processor, modelIdentifier, machineName, serialNumber;
  } cases[] = {
      // this KVM guest: no DMI, no device tree
      {"debian12_kvm", 24683536ull * 1024, "AMD EPYC", std::nullopt, std::nullopt, std::nullopt},
      // a server with its serial readable (as root)
      {"dell_poweredge_r6515", std::nullopt, std::nullopt, "PowerEdge R6515", "Dell Inc. PowerEdge R6515", "7N62AI2"},
      // a laptop whose product name begins with the vendor; serial unreadable
      {"hp_elitebook_1040g4", std::nullopt, std::nullopt, "HP EliteBook 1040 G4", "HP EliteBook 1040 G4", std::nullopt},
      // a self-built desktop whose firmware left placeholders
      {"asus_prime_b450m_desktop", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // an ARM board named by its device tree
      {"raspberrypi3bplus_arm64", std::nullopt, "BCM2835", "Raspberry Pi 3 Model B Plus Rev 1.3",
       "Raspberry Pi 3 Model B Plus Rev 1.3", std::nullopt},
  };
  for (const auto& c : cases) {
    LinuxInventorySource source(fixtureRoot(c.machine));
    const HardwareFacts facts = source.hardware();
    EXPECT_EQ(facts.memoryBytes, c.memoryBytes) << c.machine;
    EXPECT_EQ(facts.processor, c.processor) << c.machine;
    EXPECT_EQ(facts.modelIdentifier, c.modelIdentifier) << c.machine;
    const auto machineName = facts.overview.find("machine_name");
    EXPECT_EQ(machineName == facts.overview.end() ? std::nullopt : std::optional<std::string>(machineName->second),
              c.machineName)
        << c.machine;
    EXPECT_FALSE(facts.overview.contains("chip_type")) << c.machine;
    EXPECT_EQ(facts.serialNumber, c.serialNumber) << c.machine;
  }
}

TEST(LinuxInventorySource, OsVersionTrees) {
  struct Case {
    std::string machine;
    std::string name;
    std::optional<std::string> version;
    std::optional<std::string> build;
  } cases[] = {
      // /etc/os-release and the kernel release
      {"debian12_kvm", "Debian GNU/Linux", "12.0.0", "6.18.44-fc-v2771"},
      // only /usr/lib/os-release
      {"ubuntu2204", "Ubuntu", "22.04.0", std::nullopt},
      {"ubuntu2404", "Ubuntu", "24.04.0", std::nullopt},
      {"arch_rolling", "Arch Linux", std::nullopt, std::nullopt},
      // neither
      {"dell_poweredge_r6515", "Linux", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    LinuxInventorySource source(fixtureRoot(c.machine));
    const OsVersionFacts facts = source.osVersion();
    EXPECT_EQ(facts.systemName, c.name) << c.machine;
    EXPECT_EQ(facts.version, c.version) << c.machine;
    EXPECT_EQ(facts.build, c.build) << c.machine;
  }
}

TEST(LinuxInventorySource, ConsoleUserFromLogindTrees) {
  // A signed-in desktop: the user of the active session.
  EXPECT_EQ(LinuxInventorySource(fixtureRoot("gnome_desktop_logind")).consoleUser().ownerUid, 1000u);
  // The display manager's login screen: nobody.
  const ConsoleFacts loginScreen = LinuxInventorySource(fixtureRoot("gdm_login_screen")).consoleUser();
  EXPECT_EQ(loginScreen.ownerUid, std::nullopt);
  EXPECT_EQ(loginScreen.accountName, std::nullopt);
  // No logind and no utmp.
  EXPECT_EQ(LinuxInventorySource(fixtureRoot("debian12_kvm")).consoleUser().ownerUid, std::nullopt);
}

TEST(LinuxInventorySource, ConsoleUserSources) {
  const std::string rootLogin = utmpRecord(USER_PROCESS, "tty1", "root");
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::optional<std::uint32_t> wantUid;
  } cases[] = {
      // ACTIVE_UID names the user; root's entry gives the account name
      {"active uid", {{"run/systemd/seats/seat0", "ACTIVE=3\nACTIVE_UID=0\n"}}, 0u},
      // only ACTIVE: the session file's UID
      {"session file",
       {{"run/systemd/seats/seat0", "ACTIVE=3\n"}, {"run/systemd/sessions/3", "UID=1234\nCLASS=user\n"}},
       1234u},
      // a session name that is a path is not followed
      {"path as session",
       {{"run/systemd/seats/seat0", "ACTIVE=../sessions/3\n"}, {"run/systemd/sessions/3", "UID=1234\n"}},
       std::nullopt},
      // the active session's file is gone
      {"missing session", {{"run/systemd/seats/seat0", "ACTIVE=3\n"}}, std::nullopt},
      // a seat without an active session falls back to utmp
      {"empty seat then utmp", {{"run/systemd/seats/seat0", "IS_SEAT0=1\n"}, {"run/utmp", rootLogin}}, 0u},
      // no logind: utmp
      {"utmp", {{"run/utmp", utmpRecord(USER_PROCESS, "pts/1", "nobody") + rootLogin}}, 0u},
      // utmp names a user the user database does not know
      {"unknown user", {{"run/utmp", utmpRecord(USER_PROCESS, "tty1", "no-such-user-vesk")}}, std::nullopt},
      // the greeter on screen wins over utmp
      {"greeter",
       {{"run/systemd/seats/seat0", "ACTIVE=c1\nACTIVE_UID=0\n"},
        {"run/systemd/sessions/c1", "UID=0\nCLASS=greeter\n"},
        {"run/utmp", rootLogin}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    test::TemporaryFolder root;
    for (const auto& [file, contents] : c.files) test::writeFile(root / file, contents);
    const ConsoleFacts facts = LinuxInventorySource(rootedAt(root.path())).consoleUser();
    EXPECT_EQ(facts.ownerUid, c.wantUid) << c.name;
    EXPECT_EQ(facts.accountName, c.wantUid == 0u ? std::optional<std::string>("root") : std::nullopt) << c.name;
  }
}

// This machine, through the real root: shapes and ranges, not values.
TEST(LinuxInventoryLive, ThisMachine) {
  LinuxInventorySource source(Paths{});

  const OsVersionFacts os = source.osVersion();
  EXPECT_FALSE(os.systemName.empty());
  // A version, when stated, is three dot-separated runs of digits.
  if (os.version) {
    EXPECT_EQ(linux_facts::versionIdText(*os.version), os.version);
  }
  ASSERT_TRUE(os.build);
  EXPECT_FALSE(os.build->empty());

  const HardwareFacts hardware = source.hardware();
  ASSERT_TRUE(hardware.memoryBytes);
  EXPECT_GT(*hardware.memoryBytes, 0u);
  ASSERT_TRUE(hardware.processor);
  EXPECT_FALSE(hardware.processor->empty());
  EXPECT_FALSE(hardware.overview.contains("chip_type"));

  const auto boot = source.bootTimeSeconds();
  ASSERT_TRUE(boot);
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_GT(*boot, 0);
  EXPECT_LE(*boot, now);
  // The kernel's own boot time, as /proc/stat gives it.
  std::ifstream stat("/proc/stat");
  for (std::string key; stat >> key;) {
    if (key != "btime") continue;
    std::int64_t btime = 0;
    stat >> btime;
    EXPECT_NEAR(static_cast<double>(*boot), static_cast<double>(btime), 2.0);
  }

  // Often nobody at a server's console; when someone is, the uid is real.
  const ConsoleFacts console = source.consoleUser();
  if (console.accountName) {
    EXPECT_TRUE(console.ownerUid);
  }
}

}  // namespace
}  // namespace vesk
