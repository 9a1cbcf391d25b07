#include "agent/network_linux.h"

#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "agent/system_file.h"
#include "common/decimal.h"
#include "common/hex.h"
#include "common/text.h"

namespace vesk {
namespace linux_network {
namespace {

constexpr std::uint32_t kRouteUp = 0x0001;       // RTF_UP
constexpr std::uint32_t kRouteReject = 0x0200;   // RTF_REJECT

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) parts.push_back(line.substr(start, i - start));
  }
  return parts;
}

std::optional<std::uint32_t> hex32(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = hexDigitValue(c, HexLetters::eitherCase);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

bool allZeros(std::string_view text) { return !text.empty() && text.find_first_not_of('0') == std::string_view::npos; }

// Keeps the lowest metric; the first among equals.
struct BestRoute {
  std::optional<std::string> interface;
  std::uint64_t metric = std::numeric_limits<std::uint64_t>::max();

  void offer(std::string_view name, std::uint64_t candidateMetric) {
    if (!interface || candidateMetric < metric) {
      interface = std::string(name);
      metric = candidateMetric;
    }
  }
};

std::string devType(std::string_view uevent) {
  for (std::string_view line : splitLines(uevent)) {
    if (startsWith(line, "DEVTYPE=")) return std::string(trimWhitespace(line.substr(8)));
  }
  return {};
}

bool isUsbControllerPart(std::string_view part) {
  return part.size() > 3 && startsWith(part, "usb") && part.find_first_not_of("0123456789", 3) == std::string_view::npos;
}

bool belowUsb(const std::string& devicePath) {
  for (const auto& part : std::filesystem::path(devicePath)) {
    if (isUsbControllerPart(part.native())) return true;
  }
  return false;
}

std::optional<std::string> resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto real = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return real.string();
}

bool present(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::optional<std::string> ipv4DefaultRouteInterface(std::string_view procNetRoute) {
  BestRoute best;
  for (std::string_view line : splitLines(procNetRoute)) {
    const auto parts = fields(line);
    if (parts.size() < 8 || parts[0] == "Iface") continue;
    const auto destination = hex32(parts[1]);
    const auto flags = hex32(parts[3]);
    const auto metric = parseUnsignedDecimal(parts[6], std::numeric_limits<std::uint32_t>::max());
    const auto mask = hex32(parts[7]);
    if (!destination || !flags || !metric || !mask) continue;
    if (*destination != 0 || *mask != 0 || (*flags & kRouteUp) == 0 || (*flags & kRouteReject) != 0) continue;
    best.offer(parts[0], *metric);
  }
  return best.interface;
}

std::optional<std::string> ipv6DefaultRouteInterface(std::string_view procNetIpv6Route) {
  BestRoute best;
  for (std::string_view line : splitLines(procNetIpv6Route)) {
    const auto parts = fields(line);
    if (parts.size() < 10) continue;
    const auto prefixLength = hex32(parts[1]);
    const auto metric = hex32(parts[5]);
    const auto flags = hex32(parts[8]);
    if (parts[0].size() != 32 || !allZeros(parts[0]) || !prefixLength || !metric || !flags) continue;
    if (*prefixLength != 0 || (*flags & kRouteUp) == 0 || (*flags & kRouteReject) != 0 || parts[9] == "lo") continue;
    best.offer(parts[9], *metric);
  }
  return best.interface;
}

std::optional<std::string> defaultRouteInterface(const Paths& paths) {
  if (const auto table = readSystemFile(paths.system("/proc/net/route"))) {
    if (auto name = ipv4DefaultRouteInterface(*table)) return name;
  }
  if (const auto table = readSystemFile(paths.system("/proc/net/ipv6_route"))) {
    return ipv6DefaultRouteInterface(*table);
  }
  return std::nullopt;
}

std::optional<std::string> adapterLabel(const SysfsNetInterface& interface) {
  if (interface.classPath.find("/devices/virtual/") != std::string::npos || !interface.devicePath) {
    return std::nullopt;
  }
  const std::string kind = devType(interface.uevent);
  if (interface.bridge || kind == "bridge") return std::nullopt;
  if (interface.wireless || kind == "wlan") return std::string(kAdapterWiFi);
  if (std::string(trimWhitespace(interface.type)) != "1" || !kind.empty()) return std::nullopt;
  if (interface.deviceSubsystem == "usb" || belowUsb(*interface.devicePath)) return std::string(kAdapterUsbEthernet);
  return std::string(kAdapterEthernet);
}

SysfsNetInterface readSysfsInterface(const std::filesystem::path& classNet, const std::string& name) {
  const auto folder = classNet / name;
  SysfsNetInterface interface;
  interface.name = name;
  interface.classPath = resolved(folder).value_or(folder.string());
  if (present(folder / "device")) {
    interface.devicePath = resolved(folder / "device");
    std::error_code error;
    const auto subsystem = std::filesystem::read_symlink(folder / "device" / "subsystem", error);
    if (!error) interface.deviceSubsystem = subsystem.filename().string();
  }
  interface.type = readSystemFile(folder / "type").value_or("");
  interface.uevent = readSystemFile(folder / "uevent").value_or("");
  interface.wireless = present(folder / "wireless") || present(folder / "phy80211");
  interface.bridge = present(folder / "bridge");
  return interface;
}

std::map<std::string, std::string> adapters(const Paths& paths) {
  std::map<std::string, std::string> table;
  const auto classNet = paths.system("/sys/class/net");
  std::error_code error;
  for (std::filesystem::directory_iterator it(classNet, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (auto label = adapterLabel(readSysfsInterface(classNet, name))) table[name] = std::move(*label);
  }
  return table;
}

}  // namespace linux_network

LinuxNetworkSource::LinuxNetworkSource(const Paths& paths, InterfaceAddressReader addresses)
    : paths_(paths), addresses_(std::move(addresses)) {}

NetworkFacts LinuxNetworkSource::facts() {
  NetworkFacts facts;
  facts.addresses = interfaceAddressEntries(addresses_);
  if (!facts.addresses) return facts;
  facts.defaultRouteInterface = linux_network::defaultRouteInterface(paths_);
  facts.adapters = linux_network::adapters(paths_);
  for (const auto& [name, label] : facts.adapters) facts.preferredInterfaces.insert(name);
  return facts;
}

std::unique_ptr<NetworkSource> makeLinuxNetworkSource(const Paths& paths) {
  return std::make_unique<LinuxNetworkSource>(paths);
}

}  // namespace vesk
