#pragma once

// What the whole-agent golden tests share: building their trees, running
// the agent once, and comparing its report with a golden file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "agent/agent_run.h"
#include "support/fake_clock.h"
#include "support/test_support.h"

namespace vesk::test {

// An application bundle whose Info.plist names its version and build.
inline void writeInfoPlist(const std::filesystem::path& bundle, const std::string& shortVersion,
                           const std::string& build) {
  writeFile(bundle / "Contents" / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "<key>CFBundleShortVersionString</key><string>" + shortVersion + "</string>\n"
            "<key>CFBundleVersion</key><string>" + build + "</string>\n</dict>\n</plist>\n");
}

// Sets the modification time of a file or folder.
inline void setModified(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::system_clock::to_time_t(when);
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// One agent run without arguments: the printed document without its line
// feed; empty (and the test failed) when the run failed.
inline std::string agentReport(AgentDeps& deps) {
  std::ostringstream out, err;
  const int status = runAgent({}, deps, out, err);
  EXPECT_EQ(status, 0) << err.str();
  std::string report = out.str();
  if (status != 0 || report.empty()) return {};
  report.pop_back();
  return report;
}

// One run of an x86-64 agent over `paths` at `now`, its state in the state
// file below `paths`, its report identifier counted from `firstRandomByte`.
inline std::string agentReport(const Paths& paths, ToolRunner& tools, CheckSources& sources,
                               std::chrono::system_clock::time_point now, std::uint8_t firstRandomByte) {
  FileStateStore state(paths.stateFile());
  FakeClock clock(now);
  CountingRandom random(firstRandomByte);
  AgentDeps deps{.paths = paths,
                 .clock = clock,
                 .random = random,
                 .tools = tools,
                 .state = state,
                 .sources = sources,
                 .architecture = "x86_64"};
  return agentReport(deps);
}

// Compares `report` with the golden file below tests/fixtures; with
// VESK_UPDATE_GOLDEN set the file is rewritten first (review the diff).
inline void expectGolden(const std::string& report, std::string_view golden) {
  if (std::getenv("VESK_UPDATE_GOLDEN") != nullptr) writeFile(fixturePath(golden), report);
  EXPECT_EQ(report, readFixture(golden));
}

}  // namespace vesk::test
