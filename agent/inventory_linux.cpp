#include "agent/inventory_linux.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "agent/meminfo_linux.h"
#include "agent/numbers.h"
#include "agent/system_file.h"
#include "common/decimal.h"
#include "common/env_file.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vesk {
namespace linux_facts {
namespace {

std::optional<std::uint32_t> parseUid(std::string_view text) {
  const auto value = parseUnsignedDecimal(trimWhitespace(text), std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::string> cleanText(std::string_view raw) {
  const std::string valid = sanitizeUtf8(raw);
  const std::string_view trimmed = trimWhitespace(valid);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string_view fixedField(const char* field, std::size_t size) {
  return std::string_view(field, ::strnlen(field, size));
}

}  // namespace

std::optional<std::string> versionIdText(std::string_view versionId) {
  versionId = trimWhitespace(versionId);
  std::string text;
  std::size_t parts = 0;
  while (true) {
    const auto dot = versionId.find('.');
    const std::string_view part = versionId.substr(0, dot);
    // Digits only, short enough to be a version part and no run-away text.
    if (part.empty() || part.size() > 18 || leadingDigits(part).size() != part.size()) return std::nullopt;
    if (parts < 3) {
      if (parts > 0) text += '.';
      text += part;
      ++parts;
    }
    if (dot == std::string_view::npos) break;
    versionId.remove_prefix(dot + 1);
  }
  for (; parts < 3; ++parts) text += ".0";
  return text;
}

OsVersionFacts osVersionFacts(std::string_view osRelease, std::optional<std::string_view> kernelRelease) {
  const auto fields = parseEnvFile(osRelease);
  const auto field = [&](const char* key) -> std::optional<std::string> {
    const auto it = fields.find(key);
    return it == fields.end() ? std::nullopt : cleanText(it->second);
  };
  OsVersionFacts facts;
  if (const auto versionId = field("VERSION_ID")) facts.version = versionIdText(*versionId);
  // A release without a version number is best named the way it names itself
  // ("Debian GNU/Linux trixie/sid").
  std::optional<std::string> name = facts.version ? std::nullopt : field("PRETTY_NAME");
  if (!name) name = field("NAME");
  facts.systemName = name.value_or("Linux");
  if (kernelRelease) facts.build = cleanText(*kernelRelease);
  return facts;
}

std::optional<std::uint64_t> memTotalBytes(std::string_view meminfo) {
  for (std::string_view line : splitLines(meminfo)) {
    if (!startsWith(line, "MemTotal:")) continue;
    return meminfoBytes(line.substr(std::string_view("MemTotal:").size()));
  }
  return std::nullopt;
}

std::optional<std::string> processorName(std::string_view cpuinfo) {
  std::optional<std::string> hardware, board;
  for (std::string_view line : splitLines(cpuinfo)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimWhitespace(line.substr(0, colon));
    const std::string_view value = line.substr(colon + 1);
    // Keys are case-sensitive: x86's numeric "model" is not ARM's "Model".
    if (key == "model name") {
      if (auto name = cleanText(value)) return name;
    } else if (key == "Hardware" && !hardware) {
      hardware = cleanText(value);
    } else if (key == "Model" && !board) {
      board = cleanText(value);
    }
  }
  return hardware ? hardware : board;
}

bool isPlaceholder(std::string_view value) {
  static constexpr std::string_view kPlaceholders[] = {
      "To be filled by O.E.M.",
      "Default string",
      "System Product Name",
      "System manufacturer",
      "System Serial Number",
      "Not Specified",
      "None",
      "N/A",
      "O.E.M.",
  };
  value = trimWhitespace(value);
  if (value.empty()) return true;
  return std::any_of(std::begin(kPlaceholders), std::end(kPlaceholders),
                     [&](std::string_view placeholder) { return equalsIgnoringAsciiCase(value, placeholder); });
}

std::optional<std::string> dmiText(std::string_view raw) {
  auto text = cleanText(raw);
  if (!text || isPlaceholder(*text)) return std::nullopt;
  return text;
}

std::optional<std::string> deviceTreeText(std::string_view raw) { return cleanText(raw.substr(0, raw.find('\0'))); }

std::optional<std::string> machineName(const std::optional<std::string>& vendor,
                                       const std::optional<std::string>& product) {
  if (!product) return std::nullopt;
  if (!vendor) return product;
  // "HP" + "HP EliteBook 840 G5" reads "HP EliteBook 840 G5", once.
  const std::string_view head = std::string_view(*product).substr(0, vendor->size());
  const bool named =
      equalsIgnoringAsciiCase(head, *vendor) && (product->size() == vendor->size() || (*product)[vendor->size()] == ' ');
  if (named) return product;
  return *vendor + " " + *product;
}

SeatState parseSeatFile(std::string_view text) {
  const auto fields = parseEnvFile(text);
  SeatState seat;
  if (const auto it = fields.find("ACTIVE"); it != fields.end() && !it->second.empty()) seat.activeSession = it->second;
  if (const auto it = fields.find("ACTIVE_UID"); it != fields.end()) seat.activeUid = parseUid(it->second);
  return seat;
}

SessionState parseSessionFile(std::string_view text) {
  const auto fields = parseEnvFile(text);
  SessionState session;
  if (const auto it = fields.find("UID"); it != fields.end()) session.uid = parseUid(it->second);
  if (const auto it = fields.find("CLASS"); it != fields.end()) session.sessionClass = it->second;
  return session;
}

bool isSessionName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
  });
}

bool isLocalConsoleLine(std::string_view line) {
  const auto allDigits = [](std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isAsciiDigit); };
  if (startsWith(line, "tty")) return allDigits(line.substr(3));
  if (startsWith(line, ":")) {
    // ":0" or ":0.0" (display and screen).
    const std::string_view display = line.substr(1);
    const auto dot = display.find('.');
    if (dot == std::string_view::npos) return allDigits(display);
    return allDigits(display.substr(0, dot)) && allDigits(display.substr(dot + 1));
  }
  return false;
}

std::optional<std::string> utmpConsoleUser(std::string_view records) {
  for (std::size_t offset = 0; offset + sizeof(struct utmp) <= records.size(); offset += sizeof(struct utmp)) {
    struct utmp record;
    std::memcpy(&record, records.data() + offset, sizeof record);
    if (record.ut_type != USER_PROCESS) continue;
    const std::string_view line = fixedField(record.ut_line, sizeof record.ut_line);
    const std::string_view user = fixedField(record.ut_user, sizeof record.ut_user);
    if (!user.empty() && isLocalConsoleLine(line)) return std::string(user);
  }
  return std::nullopt;
}

}  // namespace linux_facts

namespace {


std::vector<char> passwdBuffer() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  return std::vector<char>(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
}

std::optional<std::uint32_t> uidOfUser(const std::string& name) {
  std::vector<char> buffer = passwdBuffer();
  struct passwd entry;
  struct passwd* found = nullptr;
  int error;
  while ((error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr) return std::nullopt;
  return static_cast<std::uint32_t>(found->pw_uid);
}

std::optional<std::string> accountNameOf(std::uint32_t uid) {
  std::vector<char> buffer = passwdBuffer();
  struct passwd entry;
  struct passwd* found = nullptr;
  int error;
  while ((error = ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') return std::nullopt;
  return sanitizeUtf8(found->pw_name);
}

}  // namespace

std::optional<std::int64_t> systemBootTimeSeconds() {
  struct timespec boot {
  }, real{};
  if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0) {
    return std::nullopt;
  }
  std::int64_t seconds = static_cast<std::int64_t>(real.tv_sec) - static_cast<std::int64_t>(boot.tv_sec);
  if (real.tv_nsec < boot.tv_nsec) --seconds;  // floor
  return seconds;
}

LinuxInventorySource::LinuxInventorySource(const Paths& paths) : LinuxInventorySource(paths, systemBootTimeSeconds) {}

LinuxInventorySource::LinuxInventorySource(const Paths& paths, BootTimeReader bootTime)
    : paths_(paths), bootTime_(std::move(bootTime)) {}

OsVersionFacts LinuxInventorySource::osVersion() {
  auto osRelease = readSystemFile(paths_.system("/etc/os-release"));
  if (!osRelease) osRelease = readSystemFile(paths_.system("/usr/lib/os-release"));
  const auto kernel = readSystemFile(paths_.system("/proc/sys/kernel/osrelease"));
  return linux_facts::osVersionFacts(osRelease.value_or(""),
                                     kernel ? std::optional<std::string_view>(*kernel) : std::nullopt);
}

HardwareFacts LinuxInventorySource::hardware() {
  HardwareFacts facts;
  if (const auto meminfo = readSystemFile(paths_.system("/proc/meminfo"))) {
    facts.memoryBytes = linux_facts::memTotalBytes(*meminfo);
  }
  if (const auto cpuinfo = readSystemFile(paths_.system("/proc/cpuinfo"))) {
    facts.processor = linux_facts::processorName(*cpuinfo);
  }
  const auto dmi = [this](std::string_view attribute) -> std::optional<std::string> {
    const auto raw = readSystemFile(paths_.system("/sys/class/dmi/id") / attribute);
    return raw ? linux_facts::dmiText(*raw) : std::nullopt;
  };
  const auto product = dmi("product_name");
  std::optional<std::string> machine = linux_facts::machineName(dmi("sys_vendor"), product);
  facts.modelIdentifier = product;
  if (!product) {
    // Boards without DMI (ARM) name themselves in the device tree.
    if (const auto raw = readSystemFile(paths_.system("/proc/device-tree/model"))) {
      facts.modelIdentifier = linux_facts::deviceTreeText(*raw);
      machine = facts.modelIdentifier;
    }
  }
  if (machine) facts.overview["machine_name"] = *machine;
  // Readable by root only; a normal user simply gets none.
  facts.serialNumber = dmi("product_serial");
  return facts;
}

std::optional<std::int64_t> LinuxInventorySource::bootTimeSeconds() { return bootTime_(); }

ConsoleFacts LinuxInventorySource::consoleUser() {
  std::optional<std::uint32_t> uid;
  bool loginScreen = false;
  if (const auto seatText = readSystemFile(paths_.system("/run/systemd/seats/seat0"))) {
    const auto seat = linux_facts::parseSeatFile(*seatText);
    std::optional<linux_facts::SessionState> session;
    if (seat.activeSession && linux_facts::isSessionName(*seat.activeSession)) {
      const auto sessionText = readSystemFile(paths_.system("/run/systemd/sessions") / *seat.activeSession);
      if (sessionText) session = linux_facts::parseSessionFile(*sessionText);
    }
    // The display manager's greeter owns the seat while nobody is signed in.
    loginScreen = session && session->sessionClass == "greeter";
    if (!loginScreen) uid = seat.activeUid ? seat.activeUid : (session ? session->uid : std::nullopt);
  }
  if (!uid && !loginScreen) {
    // Without logind, utmp records who logged in on a local console.
    if (const auto records = readSystemFile(paths_.system("/run/utmp"))) {
      if (const auto user = linux_facts::utmpConsoleUser(*records)) uid = uidOfUser(*user);
    }
  }
  ConsoleFacts facts;
  facts.ownerUid = uid;
  if (uid) facts.accountName = accountNameOf(*uid);
  return facts;
}

}  // namespace vesk
