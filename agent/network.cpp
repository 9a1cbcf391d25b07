#include "agent/network.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace vesk {
namespace {

constexpr std::size_t kMaxListedAddresses = 20;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool isIpv4(std::string_view address) { return address.find(':') == std::string_view::npos; }

template <typename T>
void sortUnique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

std::string join(const std::vector<std::string>& parts, std::string_view separator, std::size_t limit) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size() && i < limit; ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// The first entry matching the rules of the primary choice, tried in turn.
const AddressEntry* primaryEntry(const std::vector<AddressEntry>& sorted, const NetworkFacts& facts) {
  const auto firstWhere = [&](auto&& matches) -> const AddressEntry* {
    const auto found = std::find_if(sorted.begin(), sorted.end(), matches);
    return found == sorted.end() ? nullptr : &*found;
  };
  if (facts.defaultRouteInterface) {
    const std::string& route = *facts.defaultRouteInterface;
    if (auto* entry = firstWhere([&](const AddressEntry& e) {
          return e.interfaceName == route && isIpv4(e.address) && !isLinkLocalAddress(e.address);
        })) {
      return entry;
    }
    if (auto* entry = firstWhere([&](const AddressEntry& e) {
          return e.interfaceName == route && !isLinkLocalAddress(e.address);
        })) {
      return entry;
    }
  }
  if (auto* entry = firstWhere([&](const AddressEntry& e) {
        return facts.preferredInterfaces.contains(e.interfaceName) && isIpv4(e.address) &&
               !isLinkLocalAddress(e.address);
      })) {
    return entry;
  }
  return firstWhere([](const AddressEntry& e) { return !isLinkLocalAddress(e.address); });
}

Check unknown(std::string summary) {
  return Check{"network.addresses", kStatusUnknown, std::move(summary), {}};
}

}  // namespace

bool isLinkLocalAddress(std::string_view address) {
  return startsWithIgnoringCase(address, "fe80:") || startsWithIgnoringCase(address, "169.254.");
}

Record adapterConnection(const std::string& name, const std::string& label,
                         const std::vector<AddressEntry>& entries) {
  std::vector<std::string> addresses;
  for (const auto& entry : entries) {
    if (entry.interfaceName == name && !isLinkLocalAddress(entry.address)) addresses.push_back(entry.address);
  }
  sortUnique(addresses);

  Record record{{"type", label}};
  const auto ipv4 = std::find_if(addresses.begin(), addresses.end(), [](const std::string& a) { return isIpv4(a); });
  if (ipv4 != addresses.end()) {
    record["address"] = *ipv4;
  } else if (!addresses.empty()) {
    record["address"] = addresses.front();
  }
  record["state"] = record.contains("address") ? "connected" : "disconnected";
  return record;
}

Check networkAddressesCheck(const NetworkFacts& facts) {
  if (!facts.addresses) return unknown("Network addresses unavailable");

  std::vector<AddressEntry> entries = *facts.addresses;
  std::vector<std::string> addressTexts;
  std::vector<std::string> interfaceNames;
  for (const auto& entry : entries) {
    addressTexts.push_back(entry.interfaceName + "=" + entry.address);
    interfaceNames.push_back(entry.interfaceName);
  }
  sortUnique(addressTexts);
  sortUnique(interfaceNames);

  std::sort(entries.begin(), entries.end(), [](const AddressEntry& a, const AddressEntry& b) {
    return std::tie(a.interfaceName, a.address) < std::tie(b.interfaceName, b.address);
  });
  const AddressEntry* primary = primaryEntry(entries, facts);

  // The map keeps adapters in ascending order of name.
  std::vector<Record> connections;
  for (const auto& [name, label] : facts.adapters) connections.push_back(adapterConnection(name, label, entries));

  if (addressTexts.empty() && connections.empty()) {
    return unknown("Physical network adapter details are unavailable");
  }

  Check check{"network.addresses", kStatusOk, {}, {}};
  check.metrics["addressCount"] = std::to_string(addressTexts.size());
  check.metrics["addresses"] = join(addressTexts, "; ", kMaxListedAddresses);
  check.metrics["interfaces"] = join(interfaceNames, ", ", interfaceNames.size());
  check.metrics["connections"] = encodeRecordList(connections);
  if (primary) {
    check.metrics["primaryAddress"] = primary->address;
    check.metrics["primaryInterface"] = primary->interfaceName;
  }

  std::vector<std::string> states;
  for (const auto& record : connections) states.push_back(record.at("type") + " " + record.at("state"));
  check.summary = states.empty() ? "Network adapter details collected" : join(states, " \u00B7 ", states.size());
  return check;
}

Check networkAddressesCheck(NetworkSource& source) { return networkAddressesCheck(source.facts()); }

}  // namespace vesk
