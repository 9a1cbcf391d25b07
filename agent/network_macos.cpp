#include "agent/network_macos.h"

#include <utility>

#include "agent/network_adapters.h"
#include "agent/tool_output.h"
#include "agent/tool_paths.h"
#include "common/text.h"

namespace vesk {
namespace {

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}


MacInterfaceType portType(std::string_view port) {
  const std::string lower = lowerAscii(port);
  if (lower == "wi-fi" || lower == "airport") return MacInterfaceType::ieee80211;
  if (contains(lower, "ethernet") || contains(lower, "lan") || contains(lower, "thunderbolt")) {
    return MacInterfaceType::ethernet;
  }
  return MacInterfaceType::other;
}

}  // namespace

std::optional<std::string> parseRouteInterface(std::string_view output) {
  for (std::string_view line : splitLines(output)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimSpacesAndTabs(line.substr(0, colon));
    const std::string_view value = trimSpacesAndTabs(line.substr(colon + 1));
    if (key == "interface" && !value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> defaultRouteInterface(const Paths& paths, ToolRunner& tools) {
  const auto output = toolOutput(tools, paths.tool(tools::kRoute).string(), {"-n", "get", "default"});
  if (!output) return std::nullopt;
  return parseRouteInterface(*output);
}

std::map<std::string, std::string> adapterTable(const std::vector<MacNetworkInterface>& interfaces) {
  std::map<std::string, std::string> table;
  for (const auto& interface : interfaces) {
    if (!interface.bsdName || !startsWith(*interface.bsdName, "en") || !interface.type) continue;
    if (*interface.type == MacInterfaceType::ieee80211) {
      table[*interface.bsdName] = kAdapterWiFi;
    } else if (*interface.type == MacInterfaceType::ethernet) {
      const std::string name = lowerAscii(interface.displayName);
      if (contains(name, "bridge")) continue;
      table[*interface.bsdName] = contains(name, "usb") ? kAdapterUsbEthernet : kAdapterEthernet;
    }
  }
  return table;
}

std::vector<MacNetworkInterface> parseHardwarePorts(std::string_view output) {
  std::vector<MacNetworkInterface> interfaces;
  std::optional<std::string> port;
  for (std::string_view line : splitLines(output)) {
    line = trimSpacesAndTabs(line);
    if (line.empty()) {
      port.reset();
    } else if (startsWith(line, "Hardware Port:")) {
      port = std::string(trimSpacesAndTabs(line.substr(14)));
    } else if (startsWith(line, "Device:") && port) {
      const std::string_view device = trimSpacesAndTabs(line.substr(7));
      if (!device.empty()) interfaces.push_back({std::string(device), portType(*port), *port});
      port.reset();
    }
  }
  return interfaces;
}

std::map<std::string, std::string> networkAdapters(const Paths& paths, ToolRunner& tools) {
  return adapterTable(systemNetworkInterfaces(paths, tools));
}

std::set<std::string> enInterfaces(const std::vector<AddressEntry>& entries) {
  std::set<std::string> names;
  for (const auto& entry : entries) {
    if (startsWith(entry.interfaceName, "en")) names.insert(entry.interfaceName);
  }
  return names;
}

MacosNetworkSource::MacosNetworkSource(const Paths& paths, ToolRunner& tools, InterfaceAddressReader addresses,
                                       MacInterfaceLister interfaces)
    : paths_(paths), tools_(tools), addresses_(std::move(addresses)), interfaces_(std::move(interfaces)) {}

NetworkFacts MacosNetworkSource::facts() {
  NetworkFacts facts;
  facts.addresses = interfaceAddressEntries(addresses_);
  if (!facts.addresses) return facts;
  facts.defaultRouteInterface = defaultRouteInterface(paths_, tools_);
  facts.adapters = interfaces_ ? adapterTable(interfaces_()) : networkAdapters(paths_, tools_);
  facts.preferredInterfaces = enInterfaces(*facts.addresses);
  return facts;
}

std::unique_ptr<NetworkSource> makeMacosNetworkSource(const Paths& paths, ToolRunner& tools) {
  return std::make_unique<MacosNetworkSource>(paths, tools);
}

}  // namespace vesk
