#include "agent/inventory_macos.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "agent/kernel_parameters.h"
#include "agent/tool_output.h"
#include "agent/tool_parsers_macos.h"
#include "agent/tool_paths.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vesk {
namespace {

// The account name of `uid` in the user database.
std::optional<std::string> accountName(uid_t uid) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  while (true) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
      return std::nullopt;
    }
    return sanitizeUtf8(found->pw_name);
  }
}

}  // namespace

std::optional<std::string> osBuildVersion(const Paths& paths, ToolRunner& tools) {
  const auto output = toolOutput(tools, paths.tool(tools::kSwVers).string(), {"-buildVersion"});
  if (!output) return std::nullopt;
  const std::string_view build = trimWhitespace(*output);
  if (build.empty()) return std::nullopt;
  return std::string(build);
}

std::map<std::string, std::string> hardwareOverview(const Paths& paths, ToolRunner& tools) {
  const ToolResult result =
      tools.run(paths.tool(tools::kSystemProfiler).string(), {"-json", "SPHardwareDataType"});
  if (!result.launched || result.exitStatus != 0) return {};
  return parseHardwareOverview(result.output);
}

ConsoleOwner consoleDeviceOwner(const Paths& paths) {
  return [console = paths.system("/dev/console")]() -> std::optional<std::uint32_t> {
    struct stat info {};
    if (::stat(console.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(info.st_uid);
  };
}

MacosInventorySource::MacosInventorySource(const Paths& paths, ToolRunner& tools, MacosSystem& system,
                                           ConsoleOwner consoleOwner)
    : paths_(paths), tools_(tools), system_(system), consoleOwner_(std::move(consoleOwner)) {}

OsVersionFacts MacosInventorySource::osVersion() {
  OsVersionFacts facts;
  facts.systemName = "macOS";
  std::optional<ProductVersion> version;
  if (const auto text = sysctlString(system_.kernel(), "kern.osproductversion")) {
    version = parseProductVersion(*text);
  }
  // Systems before 10.13.4 have no such kernel parameter.
  if (!version) {
    if (const auto text = toolOutput(tools_, paths_.tool(tools::kSwVers).string(), {"-productVersion"})) {
      version = parseProductVersion(*text);
    }
  }
  facts.version = version ? threePartVersion(version->major, version->minor, version->patch)
                          : threePartVersion(0, 0, 0);
  facts.build = osBuildVersion(paths_, tools_);
  return facts;
}

HardwareFacts MacosInventorySource::hardware() {
  HardwareFacts facts;
  facts.memoryBytes = system_.physicalMemoryBytes();
  facts.modelIdentifier = sysctlString(system_.kernel(), "hw.model");
  facts.processor = sysctlString(system_.kernel(), "machdep.cpu.brand_string");
  facts.overview = hardwareOverview(paths_, tools_);
  facts.serialNumber = system_.platformSerialNumber();
  return facts;
}

std::optional<std::int64_t> MacosInventorySource::bootTimeSeconds() { return system_.bootTimeSeconds(); }

ConsoleFacts MacosInventorySource::consoleUser() {
  ConsoleFacts facts;
  facts.ownerUid = consoleOwner_();
  if (facts.ownerUid) facts.accountName = accountName(static_cast<uid_t>(*facts.ownerUid));
  return facts;
}

}  // namespace vesk
