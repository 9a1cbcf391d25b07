#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent/inventory.h"
#include "agent/paths.h"

namespace vesk {

// The wall-clock time of boot in whole seconds since 1970, as the running
// kernel tells it: CLOCK_REALTIME minus CLOCK_BOOTTIME.
using BootTimeReader = std::function<std::optional<std::int64_t>()>;
std::optional<std::int64_t> systemBootTimeSeconds();

// Inventory facts of a Linux machine, read from /etc, /proc, /sys and /run
// below `paths.root`, and the boot time from `bootTime`.
class LinuxInventorySource final : public InventorySource {
 public:
  // With the boot time of the machine this runs on.
  explicit LinuxInventorySource(const Paths& paths);
  LinuxInventorySource(const Paths& paths, BootTimeReader bootTime);

  // NAME and VERSION_ID of os-release (PRETTY_NAME alone without a
  // version), the kernel release as the build.
  OsVersionFacts osVersion() override;
  // Memory, processor, DMI or device-tree model and serial number.
  HardwareFacts hardware() override;
  std::optional<std::int64_t> bootTimeSeconds() override;
  // The user of seat0's active logind session, else the first local
  // console login in utmp.
  ConsoleFacts consoleUser() override;

 private:
  Paths paths_;
  BootTimeReader bootTime_;
};

// Parsing the files the sources use: pure functions over the files' text.
namespace linux_facts {

// VERSION_ID as a three-part version, its digits kept as the distribution
// writes them: dot-separated decimal parts, the first three used, missing
// ones "0" ("12" -> "12.0.0", "24.04" -> "24.04.0"). Nothing unless every
// part is digits.
std::optional<std::string> versionIdText(std::string_view versionId);
// NAME (else "Linux") with the VERSION_ID version; without one (rolling
// releases such as Arch, Debian testing) PRETTY_NAME, else NAME, and no
// version. `build` is the trimmed kernel release.
OsVersionFacts osVersionFacts(std::string_view osRelease, std::optional<std::string_view> kernelRelease);

// MemTotal of /proc/meminfo in bytes.
std::optional<std::uint64_t> memTotalBytes(std::string_view meminfo);
// The first "model name" of /proc/cpuinfo; on ARM kernels, which print
// none, the SoC ("Hardware"), else the board ("Model").
std::optional<std::string> processorName(std::string_view cpuinfo);

// Firmware filler such as "To be filled by O.E.M." or "Default string",
// compared case-insensitively after trimming; empty counts too.
bool isPlaceholder(std::string_view value);
// A DMI attribute as valid UTF-8, trimmed; nothing for a placeholder.
std::optional<std::string> dmiText(std::string_view raw);
// A device-tree string property (trailing NULs dropped), valid UTF-8,
// trimmed; nothing when empty.
std::optional<std::string> deviceTreeText(std::string_view raw);
// "Vendor Product", or just the product when it already starts with the
// vendor's name; nothing without a product.
std::optional<std::string> machineName(const std::optional<std::string>& vendor,
                                       const std::optional<std::string>& product);

// What logind's runtime file of a seat says about its active session.
struct SeatState {
  std::optional<std::string> activeSession;  // ACTIVE=
  std::optional<std::uint32_t> activeUid;    // ACTIVE_UID=
};
SeatState parseSeatFile(std::string_view text);

// What logind's runtime file of a session says about it.
struct SessionState {
  std::optional<std::uint32_t> uid;  // UID=
  std::string sessionClass;          // CLASS=: "user", "greeter", ...
};
SessionState parseSessionFile(std::string_view text);

// A logind session id usable as a file name: letters, digits, "_" and "-"
// only, so never a path.
bool isSessionName(std::string_view name);
// A terminal line at the machine itself: a virtual console ("tty1") or an
// X display (":0", ":1.0"); remote "pts/N" lines are not.
bool isLocalConsoleLine(std::string_view line);
// The user of the first USER_PROCESS record on a local console line in
// binary utmp data (whole `struct utmp` records; a partial tail is ignored).
std::optional<std::string> utmpConsoleUser(std::string_view records);

}  // namespace linux_facts
}  // namespace vesk
