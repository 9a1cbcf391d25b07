// Stand-in for the native macOS facilities when the macOS sources run on
// another POSIX host: the same facts as the macOS tools print them.
#include <utility>

#include "agent/macos_system.h"
#include "agent/tool_output.h"
#include "agent/tool_parsers_macos.h"
#include "agent/tool_paths.h"

namespace vesk {
namespace {

// Kernel parameters through `sysctl -n <name>`.
class SysctlToolParameters final : public KernelParameters {
 public:
  SysctlToolParameters(std::string sysctl, ToolRunner& tools) : sysctl_(std::move(sysctl)), tools_(tools) {}

  std::optional<std::string> rawValue(std::string_view name) const override {
    const ToolResult result = tools_.run(sysctl_, {"-n", std::string(name)});
    if (!result.launched || result.exitStatus != 0) return std::nullopt;
    // The tool ends the value with a line feed where the kernel hands out a
    // terminating zero.
    std::string value = result.output;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    value.push_back('\0');
    return value;
  }

 private:
  std::string sysctl_;
  ToolRunner& tools_;
};

class ToolMacosSystem final : public MacosSystem {
 public:
  ToolMacosSystem(const Paths& paths, ToolRunner& tools)
      : tools_(tools),
        sysctl_(paths.tool(tools::kSysctl).string()),
        scutil_(paths.tool(tools::kScutil).string()),
        ioreg_(paths.tool(tools::kIoreg).string()),
        kernel_(sysctl_, tools) {}

  std::optional<std::string> computerName() override {
    auto name = toolOutput(tools_, scutil_, {"--get", "ComputerName"});
    if (!name) return std::nullopt;
    if (!name->empty() && name->back() == '\n') name->pop_back();
    if (name->empty()) return std::nullopt;
    return name;
  }

  std::optional<std::string> platformSerialNumber() override {
    const auto output = toolOutput(tools_, ioreg_, {"-rd1", "-c", "IOPlatformExpertDevice"});
    if (!output) return std::nullopt;
    return parseIoregSerialNumber(*output);
  }

  const KernelParameters& kernel() const override { return kernel_; }

  std::optional<std::uint64_t> physicalMemoryBytes() override {
    const auto output = toolOutput(tools_, sysctl_, {"-n", "hw.memsize"});
    if (!output) return std::nullopt;
    return parseSysctlInteger(*output);
  }

  std::optional<std::int64_t> bootTimeSeconds() override {
    const auto output = toolOutput(tools_, sysctl_, {"-n", "kern.boottime"});
    if (!output) return std::nullopt;
    return parseSysctlBootTime(*output);
  }

 private:
  ToolRunner& tools_;
  std::string sysctl_;
  std::string scutil_;
  std::string ioreg_;
  SysctlToolParameters kernel_;
};

}  // namespace

std::unique_ptr<MacosSystem> makeMacosSystem(const Paths& paths, ToolRunner& tools) {
  return std::make_unique<ToolMacosSystem>(paths, tools);
}

}  // namespace vesk
