/*
 * Checks the macOS inventory code in two layers. The first part feeds recorded or hand-written
 * tool output straight to the parsers and expects either a value or an explicit absence. The
 * second part builds a source over a fake system and a fake tool runner, asks it for facts, and in
 * most cases also compares the recorded tool calls. A source sees its fakes by reference, so a
 * test sets up the fakes first, calls the source next, and inspects the calls last.
 */
#include "agent/inventory_macos.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/computer_name_macos.h"
#include "agent/kernel_parameters.h"
#include "agent/macos_system.h"
#include "agent/tool_parsers_macos.h"
#include "support/fake_tool_runner.h"
#include "tests/agent/macos_fake_tools.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using namespace std::string_literals;
using test::FakeToolRunner;
using test::readFixture;
using Calls = std::vector<FakeToolRunner::Invocation>;

const std::string& kAppleSilicon = test::kAppleSiliconHardware;
const std::string kIntel = "macos/system_profiler/SPHardwareDataType_intel.json";
const std::string& kSwVers = test::kMacSwVers;
const std::string& kSystemProfiler = test::kMacSystemProfiler;

// Each invocation pairs a tool path with its arguments. The same constant registers a canned
// result and names an expected call, so the two cannot drift apart. The path is copied during
// static initialization, so the string it comes from must already be constructed by then.
const FakeToolRunner::Invocation kBuildCall{kSwVers, {"-buildVersion"}};
const FakeToolRunner::Invocation kProductCall{kSwVers, {"-productVersion"}};
const FakeToolRunner::Invocation kProfilerCall{kSystemProfiler, {"-json", "SPHardwareDataType"}};

Paths fakePaths() { return test::macToolPaths(); }

// ---------------------------------------------------------------------------
// Parsers

TEST(ParseHardwareOverview, KeepsTheStringMembersOfTheFirstElement) {
  const std::string appleSilicon = readFixture(kAppleSilicon);
  std::string badByte = appleSilicon;
  // Overwrites the eleven bytes of "MacBook Air", turning the space into 0xff, a byte that never
  // occurs in UTF-8. The literal is split because a hex escape takes every hex digit after it, and
  // the A of "Air" would be read as one. If the fixture lost this name, find would give npos and
  // replace would throw.
  badByte.replace(badByte.find("MacBook Air"), 11, "MacBook\xff" "Air");
  struct Case {
    const char* name;
    std::string json;
    // The exact number of members kept. For input that cannot be used it is 0, which is then the
    // whole check, since both lists below are empty.
    std::size_t size;
    std::map<std::string, std::string> includes;
    std::vector<std::string> excludes;
  };
  // Unusable input has to give an empty map, not an exception and not a partial result: the
  // fixture cut in half yields 0 members although its first half holds readable pairs. The binary
  // case needs the s suffix, because its first byte is NUL and a plain literal would arrive as an
  // empty string.
  const Case cases[] = {
      // Apple silicon names its chip.
      {"apple silicon", appleSilicon, 13,
       {{"chip_type", "Apple M2"}, {"machine_name", "MacBook Air"}, {"machine_model", "Mac14,2"}},
       {}},
      // Intel: no chip, and the numeric members are left out.
      {"intel", readFixture(kIntel), 9,
       {{"cpu_type", "Dual-Core Intel Core i5"}, {"machine_name", "MacBook Pro"}},
       {"chip_type", "number_processors", "packages"}},
      // One bad byte is replaced, the rest of the overview kept.
      {"invalid utf-8", badByte, 13,
       {{"machine_name", "MacBook\xef\xbf\xbd" "Air"}, {"chip_type", "Apple M2"}}, {}},
      {"empty list", "{\n  \"SPHardwareDataType\" : [\n\n  ]\n}\n", 0, {}, {}},
      {"not json", "system_profiler: unknown data type\n", 0, {}, {}},
      {"truncated", appleSilicon.substr(0, appleSilicon.size() / 2), 0, {}, {}},
      {"binary junk", "\x00\xff\xfe\x01{\x80"s, 0, {}, {}},
      {"empty output", "", 0, {}, {}},
      {"key missing", R"({"SPSoftwareDataType" : [{"_name" : "os_overview"}]})", 0, {}, {}},
      {"list not a list", R"({"SPHardwareDataType" : {"chip_type" : "Apple M2"}})", 0, {}, {}},
      {"element not an object", R"({"SPHardwareDataType" : ["Apple M2"]})", 0, {}, {}},
      {"top level a list", R"([{"SPHardwareDataType" : [{"chip_type" : "Apple M2"}]}])", 0, {}, {}},
      // Only the first element counts.
      {"two elements", R"({"SPHardwareDataType" : [{"a" : "1"}, {"b" : "2"}]})", 1, {{"a", "1"}}, {"b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto overview = parseHardwareOverview(c.json);
    EXPECT_EQ(overview.size(), c.size);
    for (const auto& [key, value] : c.includes) {
      const auto found = overview.find(key);
      // Must be an assertion that ends the test, because the next line dereferences the iterator.
      ASSERT_NE(found, overview.end()) << key;
      EXPECT_EQ(found->second, value);
    }
    for (const auto& key : c.excludes) EXPECT_EQ(overview.count(key), 0u) << key;
  }
}

TEST(ParseProductVersion, ReadsTwoOrThreeParts) {
  struct Case {
    std::string text;
    // The fields compare as numbers and an absent patch is 0, so 14.5 and 14.5.0 are the same
    // version.
    std::optional<ProductVersion> expected;
  };
  // White space is accepted only around the whole text: " 26.0 \n" gives 26.0.0, while "15.0 beta"
  // gives nothing. Every part has to be digits to its end, so "15.a" is refused and not shortened
  // to 15. A major that does not fit its integer is refused too, and does not wrap or clamp.
  const Case cases[] = {
      {"14.5", ProductVersion{14, 5, 0}},                       // patch absent
      {"15.0.1", ProductVersion{15, 0, 1}},                     // all three
      {"11.7.10", ProductVersion{11, 7, 10}},                   // two-digit patch
      {readFixture("macos/sw_vers/productVersion.txt"), ProductVersion{15, 7, 1}},  // the tool's line
      {" 26.0 \n", ProductVersion{26, 0, 0}},                   // white space around it
      {"", std::nullopt},                                       // nothing
      {"15", std::nullopt},                                     // the major alone
      {"15.0.1.2", std::nullopt},                               // four parts
      {"15..1", std::nullopt},                                  // an empty part
      {"15.0.", std::nullopt},                                  // a trailing dot
      {"15.a", std::nullopt},                                   // not a number
      {"+15.0", std::nullopt},                                  // signs are not versions
      {"15.0 beta", std::nullopt},                              // trailing words
      {"99999999999999999999.0", std::nullopt},                 // out of range
  };
  for (const auto& c : cases) {
    // The input is printed in quotes so that an empty or blank case can still be recognised in a
    // failure message.
    EXPECT_EQ(parseProductVersion(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseSysctlBootTime, ReadsTheSeconds) {
  struct Case {
    std::string text;
    // Zero seconds is a parsed value and differs from nullopt, which means that the text did not
    // have the expected form.
    std::optional<std::int64_t> expected;
  };
  // The text has to begin with the brace and the sec field. Looking for "sec = " anywhere would
  // also match inside "usec = ", and the case with the fields swapped would then yield 123456.
  // Digits must run up to the comma, so "17x" gives nothing instead of 17.
  const Case cases[] = {
      {readFixture("macos/sysctl/kern_boottime.txt"), 1426005997},                    // recorded output
      {"{ sec = 1715000000, usec = 123456 } Mon May  6 14:53:20 2024", 1715000000},  // microseconds ignored
      {"{ sec = 0, usec = 0 } Thu Jan  1 00:00:00 1970", 0},                          // the check judges zero
      {"", std::nullopt},                                                             // no output
      {"sysctl: unknown oid 'kern.boottime'", std::nullopt},                          // an error text
      {"{ usec = 123456, sec = 1715000000 }", std::nullopt},                          // usec is not sec
      {"{ sec = , usec = 1 }", std::nullopt},                                         // no digits
      {"{ sec = 17x, usec = 1 }", std::nullopt},                                      // digits cut short
      {"{ sec = -5, usec = 1 }", std::nullopt},                                       // negative
      {"kern.boottime: { sec = 1715000000, usec = 0 }", std::nullopt},               // not the -n form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSysctlBootTime(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseIoregSerialNumber, ReadsTheQuotedValue) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // The key may stand behind tree-drawing characters, and the spaces around the equals sign are
  // optional. The value must open with a quote right there and close on the same line; otherwise a
  // broken line could pull in text from the next one. An empty value counts as no serial number.
  const Case cases[] = {
      {readFixture("macos/ioreg/IOPlatformExpertDevice.txt"), "XXXXXXXXXXXX"},  // recorded output
      {"    |   \"IOPlatformSerialNumber\" = \"C02AB0CDEF12\"\n", "C02AB0CDEF12"}, // tree-drawing form
      {"\"IOPlatformSerialNumber\"=\"W80AB1CDEF2\"", "W80AB1CDEF2"},              // no spaces
      {"\"IOPlatformSerialNumber\" = \"\"\n", std::nullopt},                       // empty value
      {"\"IOPlatformUUID\" = \"00000000-0000-0000-0000-000000000000\"\n", std::nullopt},  // other key
      {"\"IOPlatformSerialNumber\" = \"C02AB0\n\"\n", std::nullopt},              // quote not closed on the line
      {"\"IOPlatformSerialNumber\" = <\"C02AB0\">\n", std::nullopt},              // data, not a string
      {"", std::nullopt},                                                          // no output
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIoregSerialNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseSysctlInteger, ReadsAnUnsignedDecimal) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> expected;
  };
  // The limit is tested from both sides: 2^64 - 1 is returned whole, and the next number is
  // refused instead of wrapping to 0. A sign is refused even where the value would fit, as in
  // "+16".
  const Case cases[] = {
      {"17179869184\n", 17179869184u},                           // the tool's line
      {"0", 0u},                                                 // zero
      {"18446744073709551615", UINT64_MAX},                      // the largest value
      {"18446744073709551616", std::nullopt},                    // one more
      {"", std::nullopt},                                        // nothing
      {"-1", std::nullopt},                                      // negative
      {"+16", std::nullopt},                                     // signed
      {"16 GB", std::nullopt},                                   // with a unit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSysctlInteger(c.text), c.expected) << '"' << c.text << '"';
  }
}

// ---------------------------------------------------------------------------
// The inventory source over a fake system

class FakeKernelParameters final : public KernelParameters {
 public:
  // The transparent comparator lets find take the string_view directly, without building a
  // temporary string for each lookup.
  std::map<std::string, std::string, std::less<>> values;
  // Hands back the stored bytes untouched, including a trailing NUL if the test put one there. An
  // unknown name gives nullopt, which is how a test models a kernel without that parameter.
  std::optional<std::string> rawValue(std::string_view name) const override {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

// Every answer is a public field that starts out absent and is read at the moment of the call. A
// test can therefore change a field after the source has been built and see the new value on the
// next query.
class FakeMacosSystem final : public MacosSystem {
 public:
  std::optional<std::string> name;
  std::optional<std::string> serial;
  FakeKernelParameters parameters;
  std::optional<std::uint64_t> memory;
  std::optional<std::int64_t> boot;

  std::optional<std::string> computerName() override { return name; }
  std::optional<std::string> platformSerialNumber() override { return serial; }
  // Returns a reference to the member, so it is valid only while this fake lives.
  const KernelParameters& kernel() const override { return parameters; }
  std::optional<std::uint64_t> physicalMemoryBytes() override { return memory; }
  std::optional<std::int64_t> bootTimeSeconds() override { return boot; }
};

TEST(MacosInventorySource, OsVersion) {
  const std::string build = readFixture("macos/sw_vers/buildVersion.txt");
  const std::string product = readFixture("macos/sw_vers/productVersion.txt");
  struct Case {
    const char* name;
    // nullopt leaves the parameter out of the fake kernel altogether, which is a different case
    // from a value that does not parse.
    std::optional<std::string> kernelVersion;  // raw kern.osproductversion
    // Results by invocation. A call with no entry here still gets recorded, but the source has to
    // treat that tool as missing.
    std::map<FakeToolRunner::Invocation, ToolResult> tools;
    std::int64_t major, minor, patch;
    std::optional<std::string> build;
    // The calls in the order they must happen: the product version, if it is needed at all, is
    // asked for before the build.
    Calls calls;
  };
  // Kernel values carry an explicit \0 and the s suffix that keeps it, since a plain literal would
  // end before the NUL. The source must drop that byte before parsing: "14.5\0" has to become
  // 14.5.0 with no product call. "beta\0" does not parse, so the product call follows and gives
  // 15.7.1; no build result is registered there, so the build stays absent.
  const Case cases[] = {
      // The kernel knows the version; sw_vers only gives the build.
      {"kernel version", "14.5\0"s, {{kBuildCall, {true, 0, build}}}, 14, 5, 0, "24G231", {kBuildCall}},
      // An older kernel: sw_vers names the version too.
      {"sw_vers version", std::nullopt,
       {{kProductCall, {true, 0, product}}, {kBuildCall, {true, 0, build}}}, 15, 7, 1, "24G231",
       {kProductCall, kBuildCall}},
      // A kernel value that is no version falls back to sw_vers as well.
      {"kernel garbage", "beta\0"s, {{kProductCall, {true, 0, product}}}, 15, 7, 1, std::nullopt,
       {kProductCall, kBuildCall}},
      // The build tool missing: still a version, no build.
      {"build tool missing", "15.0.1\0"s, {}, 15, 0, 1, std::nullopt, {kBuildCall}},
      // A failing build tool counts as none, whatever it printed.
      {"build tool fails", "15.0.1\0"s, {{kBuildCall, {true, 1, build}}}, 15, 0, 1, std::nullopt,
       {kBuildCall}},
      // Only white space is no build.
      {"blank build", "15.0.1\0"s, {{kBuildCall, {true, 0, " \t\n"}}}, 15, 0, 1, std::nullopt,
       {kBuildCall}},
      // Line breaks and spaces around the build are trimmed.
      {"padded build", "15.0.1\0"s, {{kBuildCall, {true, 0, "\n 24G231 \r\n"}}}, 15, 0, 1, "24G231",
       {kBuildCall}},
      // Nothing knows the version.
      {"no version", std::nullopt, {}, 0, 0, 0, std::nullopt, {kProductCall, kBuildCall}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMacosSystem system;
    if (c.kernelVersion) system.parameters.values["kern.osproductversion"] = *c.kernelVersion;
    FakeToolRunner tools;
    for (const auto& [call, result] : c.tools) tools.add(call.first, call.second, result);
    MacosInventorySource source(fakePaths(), tools, system, consoleDeviceOwner(fakePaths()));

    const OsVersionFacts facts = source.osVersion();
    EXPECT_EQ(facts.systemName, "macOS");
    // When no source knows the version, the expectation is built from 0, 0, 0, so the fact is
    // still filled in and not left out.
    EXPECT_EQ(facts.version, threePartVersion(c.major, c.minor, c.patch));
    EXPECT_EQ(facts.build, c.build);
    // Comparing the whole list catches a needless extra call and a wrong order as well as a
    // missing call.
    EXPECT_EQ(tools.calls(), c.calls);
  }
}

TEST(MacosInventorySource, Hardware) {
  struct Case {
    const char* name;
    // nullopt registers no result, so the tool is missing; a result with 1 as its second member is
    // a tool that ran and failed. Both must end in an empty overview.
    std::optional<ToolResult> profiler;
    std::map<std::string, std::string> overview;
  };
  // The expected overview comes from the parser itself, so this table checks only that the tool's
  // output reaches it. What the parser keeps is pinned down in its own test above.
  const Case cases[] = {
      {"apple silicon", ToolResult{true, 0, readFixture(kAppleSilicon)},
       parseHardwareOverview(readFixture(kAppleSilicon))},
      {"intel", ToolResult{true, 0, readFixture(kIntel)}, parseHardwareOverview(readFixture(kIntel))},
      // A failing system_profiler gives no overview, even with output.
      {"profiler fails", ToolResult{true, 1, readFixture(kAppleSilicon)}, {}},
      {"profiler missing", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMacosSystem system;
    // These values are the same for all cases. In the Intel case the processor must still read
    // "Apple M2", which shows that it comes from the kernel parameter and not from the overview.
    // The trailing NUL of both values must be gone in the facts.
    system.parameters.values = {{"hw.model", "Mac14,2\0"s}, {"machdep.cpu.brand_string", "Apple M2\0"s}};
    // 24 GiB, that is 24 * 1073741824 bytes. The value does not fit in 32 bits, so a narrowed
    // field would show up here.
    system.memory = 25769803776u;
    system.serial = "C02AB0CDEF12";
    FakeToolRunner tools;
    if (c.profiler) tools.add(kProfilerCall.first, kProfilerCall.second, *c.profiler);
    MacosInventorySource source(fakePaths(), tools, system, consoleDeviceOwner(fakePaths()));

    const HardwareFacts facts = source.hardware();
    EXPECT_EQ(facts.memoryBytes, 25769803776u);
    EXPECT_EQ(facts.modelIdentifier, "Mac14,2");
    EXPECT_EQ(facts.processor, "Apple M2");
    EXPECT_EQ(facts.serialNumber, "C02AB0CDEF12");
    EXPECT_EQ(facts.overview, c.overview);
    // Exactly one call in every case: a missing or failing profiler is not tried again.
    EXPECT_EQ(tools.calls(), Calls{kProfilerCall});
  }
}

// With no field set and no tool registered, each fact has to be absent by itself, without a zero
// or an empty string in its place.
TEST(MacosInventorySource, MissingSystemFactsStayAbsent) {
  FakeMacosSystem system;
  FakeToolRunner tools;
  MacosInventorySource source(fakePaths(), tools, system, consoleDeviceOwner(fakePaths()));
  const HardwareFacts facts = source.hardware();
  EXPECT_EQ(facts.memoryBytes, std::nullopt);
  EXPECT_EQ(facts.modelIdentifier, std::nullopt);
  EXPECT_EQ(facts.processor, std::nullopt);
  EXPECT_EQ(facts.serialNumber, std::nullopt);
  EXPECT_TRUE(facts.overview.empty());
  EXPECT_EQ(source.bootTimeSeconds(), std::nullopt);

  // Set after the source has already answered nullopt, so the next query passes only if the
  // earlier absence was not remembered.
  system.boot = 1426005997;
  EXPECT_EQ(source.bootTimeSeconds(), 1426005997);
}

TEST(MacosInventorySource, ConsoleUserIsTheConsoleOwner) {
  test::TemporaryFolder root;
  Paths paths = fakePaths();
  // The root has to be changed before the paths go to the source and to consoleDeviceOwner;
  // otherwise the lookup would not be directed at the temporary folder.
  paths.root = root.path();
  FakeMacosSystem system;
  FakeToolRunner tools;
  MacosInventorySource source(paths, tools, system, consoleDeviceOwner(paths));

  // Nobody can be found without the console device.
  const ConsoleFacts none = source.consoleUser();
  EXPECT_EQ(none.ownerUid, std::nullopt);
  EXPECT_EQ(none.accountName, std::nullopt);

  // Our own file stands in for the console: we own it.
  test::writeFile(root / "dev/console", "");
  // The same source is asked again, so the owner has to be looked up on each query and not once at
  // construction.
  const ConsoleFacts facts = source.consoleUser();
  EXPECT_EQ(facts.ownerUid, static_cast<std::uint32_t>(::getuid()));
  // getpwuid returns null when the uid has no account entry, as can happen on a build machine; the
  // uid is then still expected, but without a name. The entry lives in static storage that a later
  // lookup may overwrite, so it is fetched after the source has done its work.
  const struct passwd* entry = ::getpwuid(::getuid());
  EXPECT_EQ(facts.accountName, entry ? std::optional<std::string>(entry->pw_name) : std::nullopt);
  EXPECT_TRUE(tools.calls().empty());
}

TEST(MacosInventorySource, ConsoleOwnerCanBeGiven) {
  FakeMacosSystem system;
  FakeToolRunner tools;
  // The injected function replaces the device lookup, so no console file is needed. It returns uid
  // 0, a valid owner that must not be mistaken for "nobody".
  MacosInventorySource source(fakePaths(), tools, system, [] { return std::optional<std::uint32_t>(0); });
  const ConsoleFacts facts = source.consoleUser();
  EXPECT_EQ(facts.ownerUid, 0u);
  EXPECT_EQ(facts.accountName, "root");
}

TEST(MacosComputerNameSource, UsesTheSystemNameWhenThereIsOne) {
  struct Case {
    std::optional<std::string> systemName;
    std::optional<std::string> expected;
  };
  // The first name holds a typographic apostrophe as three UTF-8 bytes, and it must come through
  // byte for byte.
  const Case cases[] = {
      {"Jane\xe2\x80\x99s MacBook Pro", "Jane\xe2\x80\x99s MacBook Pro"},  // the name as set
      {"", std::nullopt},                                                  // empty is none
      {std::nullopt, std::nullopt},                                        // none set
  };
  for (const auto& c : cases) {
    FakeMacosSystem system;
    system.name = c.systemName;
    MacosComputerNameSource source(system);
    EXPECT_EQ(source.userVisibleName(), c.expected);
    // The host name does not depend on the user-visible name, so it is expected in all three
    // cases, even when no name is set.
    EXPECT_EQ(source.hostName(), processHostName());
  }
}

}  // namespace
}  // namespace vesk
