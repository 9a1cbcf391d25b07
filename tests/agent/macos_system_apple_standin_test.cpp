// The tool-based stand-in for the native Mac system facts, used where
// Apple's frameworks are absent: recorded Mac tool outputs in, facts out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/computer_name_macos.h"
#include "agent/inventory_macos.h"
#include "agent/kernel_parameters.h"
#include "agent/macos_system.h"
#include "support/fake_tool_runner.h"
#include "support/test_support.h"
#include "tests/agent/macos_fake_tools.h"

namespace vesk {
namespace {

using namespace std::string_literals;
using test::FakeToolRunner;
using test::readFixture;
using Calls = std::vector<FakeToolRunner::Invocation>;

using test::macToolPaths;
const std::string& kAppleSilicon = test::kAppleSiliconHardware;
const std::string& kSwVers = test::kMacSwVers;
const std::string& kSystemProfiler = test::kMacSystemProfiler;
const std::string& kSysctl = test::kMacSysctl;
const std::string& kScutil = test::kMacScutil;
const std::string& kIoreg = test::kMacIoreg;

// One call as the fake runner records it: program path first, then arguments. The same value
// registers a reply in the failure cases and serves as the expected entry in the call log.
FakeToolRunner::Invocation sysctlCall(const std::string& name) { return {kSysctl, {"-n", name}}; }
// Built at start-up from a path string that is itself built at start-up. The header's inline
// variables are defined earlier in this source, which guarantees that they are initialised first.
const FakeToolRunner::Invocation kScutilCall{kScutil, {"--get", "ComputerName"}};
const FakeToolRunner::Invocation kIoregCall{kIoreg, {"-rd1", "-c", "IOPlatformExpertDevice"}};

// The recorded outputs of a Mac.
void addMacTools(FakeToolRunner& tools) {
  // The replies end in a newline, as the command-line tools print them, while the text facts read
  // from them must not.
  tools.addOutput(kSysctl, {"-n", "hw.model"}, "MacBookPro17,1\n");
  tools.addOutput(kSysctl, {"-n", "machdep.cpu.brand_string"}, "Apple M1\n");
  tools.addOutput(kSysctl, {"-n", "kern.osproductversion"}, "15.7.1\n");
  tools.addOutput(kSysctl, {"-n", "hw.memsize"}, "17179869184\n");
  tools.addOutput(kSysctl, {"-n", "kern.boottime"}, readFixture("macos/sysctl/kern_boottime.txt"));
  tools.addOutput(kScutil, {"--get", "ComputerName"}, "Jane\xe2\x80\x99s MacBook Pro\n");
  tools.addOutput(kIoreg, {"-rd1", "-c", "IOPlatformExpertDevice"},
                  readFixture("macos/ioreg/IOPlatformExpertDevice.txt"));
}

TEST(MacosSystemStandIn, ReadsTheFactsThroughTheMacTools) {
  const Paths paths = macToolPaths();
  FakeToolRunner tools;
  addMacTools(tools);
  const auto system = makeMacosSystem(paths, tools);

  EXPECT_EQ(system->computerName(), "Jane\xe2\x80\x99s MacBook Pro");
  EXPECT_EQ(system->platformSerialNumber(), "XXXXXXXXXXXX");
  EXPECT_EQ(system->physicalMemoryBytes(), 17179869184u);
  EXPECT_EQ(system->bootTimeSeconds(), 1426005997);
  // sysctlString returns the bare text, without the ending zero that rawValue below keeps.
  EXPECT_EQ(sysctlString(system->kernel(), "hw.model"), "MacBookPro17,1");
  // The kernel value ends in a zero, as the kernel hands it out.
  EXPECT_EQ(system->kernel().rawValue("machdep.cpu.brand_string"), "Apple M1\0"s);
  // Calls are compared in order, which shows that each fact costs one call to one tool and that
  // nothing else runs: kern.osproductversion is not read although a reply for it exists.
  EXPECT_EQ(tools.calls(), (Calls{kScutilCall, kIoregCall, sysctlCall("hw.memsize"),
                                  sysctlCall("kern.boottime"), sysctlCall("hw.model"),
                                  sysctlCall("machdep.cpu.brand_string")}));
}

TEST(MacosSystemStandIn, FeedsTheInventorySource) {
  const Paths paths = macToolPaths();
  FakeToolRunner tools;
  addMacTools(tools);
  tools.addOutput(kSwVers, {"-buildVersion"}, readFixture("macos/sw_vers/buildVersion.txt"));
  tools.addOutput(kSystemProfiler, {"-json", "SPHardwareDataType"}, readFixture(kAppleSilicon));
  const auto system = makeMacosSystem(paths, tools);
  MacosInventorySource source(paths, tools, *system, consoleDeviceOwner(paths));

  const OsVersionFacts os = source.osVersion();
  // The version comes from sysctl's kern.osproductversion; sw_vers is registered only for
  // -buildVersion, so it can supply the build alone.
  EXPECT_EQ(os.version, "15.7.1");
  EXPECT_EQ(os.build, "24G231");

  const HardwareFacts hardware = source.hardware();
  EXPECT_EQ(hardware.memoryBytes, 17179869184u);
  EXPECT_EQ(hardware.modelIdentifier, "MacBookPro17,1");
  EXPECT_EQ(hardware.processor, "Apple M1");
  EXPECT_EQ(hardware.serialNumber, "XXXXXXXXXXXX");
  // The system_profiler output and the sysctl replies name different chips, which shows where each
  // value comes from: processor is sysctl's Apple M1, while overview passes on system_profiler's
  // Apple M2.
  EXPECT_EQ(hardware.overview.at("chip_type"), "Apple M2");
  EXPECT_EQ(source.bootTimeSeconds(), 1426005997);

  MacosComputerNameSource names(*system);
  EXPECT_EQ(names.userVisibleName(), "Jane\xe2\x80\x99s MacBook Pro");
}

TEST(MacosSystemStandIn, FailingToolsGiveNothing) {
  struct Case {
    const char* name;
    FakeToolRunner::Invocation call;
    std::optional<ToolResult> result;  // nothing: the tool is missing
  };
  // Each case breaks one tool in one way. In "ioreg fails" the output is the same text that yields
  // a serial number elsewhere, so only the exit code can make the answer empty. A missing tool, a
  // failing exit and unusable text all end alike, in nullopt.
  const Case cases[] = {
      {"scutil missing", kScutilCall, std::nullopt},
      // scutil exits 1 with "ComputerName: not set" when there is none.
      {"name not set", kScutilCall, ToolResult{true, 1, "ComputerName: not set\n"}},
      {"empty name", kScutilCall, ToolResult{true, 0, "\n"}},
      {"ioreg missing", kIoregCall, std::nullopt},
      {"ioreg fails", kIoregCall, ToolResult{true, 1, readFixture("macos/ioreg/IOPlatformExpertDevice.txt")}},
      {"no serial", kIoregCall, ToolResult{true, 0, "+-o J293AP  <class IOPlatformExpertDevice>\n"}},
      {"sysctl missing", sysctlCall("hw.memsize"), std::nullopt},
      {"memsize garbage", sysctlCall("hw.memsize"), ToolResult{true, 0, "lots\n"}},
      {"boottime fails", sysctlCall("kern.boottime"), ToolResult{true, 1, ""}},
      {"unknown parameter", sysctlCall("hw.model"), ToolResult{true, 1, ""}},
      {"empty parameter", sysctlCall("hw.model"), ToolResult{true, 0, "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolRunner tools;
    // Registers only the reply under test and, for a missing tool, none at all.
    if (c.result) tools.add(c.call.first, c.call.second, *c.result);
    const auto system = makeMacosSystem(macToolPaths(), tools);
    // Ask for the fact the failing tool would have given.
    if (c.call == kScutilCall) {
      EXPECT_EQ(system->computerName(), std::nullopt);
    } else if (c.call == kIoregCall) {
      EXPECT_EQ(system->platformSerialNumber(), std::nullopt);
    } else if (c.call == sysctlCall("hw.memsize")) {
      EXPECT_EQ(system->physicalMemoryBytes(), std::nullopt);
    } else if (c.call == sysctlCall("kern.boottime")) {
      EXPECT_EQ(system->bootTimeSeconds(), std::nullopt);
    } else {
      // The remaining cases all ask for hw.model, so a case for another parameter needs a branch
      // of its own above.
      EXPECT_EQ(sysctlString(system->kernel(), "hw.model"), std::nullopt);
    }
    // One call and no more, even for a missing tool: the runner logs the attempt, and the failure
    // leads to no retry and no other tool.
    EXPECT_EQ(tools.calls(), Calls{c.call});
  }
}

}  // namespace
}  // namespace vesk
