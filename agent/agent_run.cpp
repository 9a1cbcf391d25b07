#include "agent/agent_run.h"

#include <algorithm>

#include "common/atomic_file.h"
#include "common/report/report_json.h"

namespace vesk {
namespace {

constexpr int kExitFailure = 1;

int fail(std::ostream& err, const std::string& message) {
  err << "VeskMonitoringAgent: " << message << "\n";
  return kExitFailure;
}

}  // namespace

bool wantsWriteLocal(std::span<const std::string> arguments) {
  return std::find(arguments.begin(), arguments.end(), "--write-local") != arguments.end();
}

int runAgent(std::span<const std::string> arguments, AgentDeps& deps, std::ostream& out,
             std::ostream& err) {
  MonitoringReport report;
  const auto reportId = Uuid::random(deps.random);
  if (!reportId) return fail(err, "cannot draw a report identifier: the random source failed");
  report.reportId = *reportId;
  report.collectedAt = deps.clock.now();
  report.computerName = resolveComputerName(arguments, *deps.sources.computerNames);

  CheckContext context{deps.paths, deps.tools, deps.clock, deps.state, deps.sources, deps.architecture};
  report.checks = runChecks(context);
  // Once, after every check: a run that stops midway keeps the last state.
  deps.state.save();
  const std::string encoded = encodeReport(report);

  if (wantsWriteLocal(arguments)) {
    const auto folder = deps.paths.reportFolder();
    if (const auto error = createFolders(folder, 0700)) {
      return fail(err, "cannot create the report folder " + folder.string() + ": " + error.message());
    }
    // 0666 filtered by the umask: the platform's default for new files.
    if (const auto error = replaceFileAtomically(deps.paths.reportFile(), encoded, 0666)) {
      return fail(err, "cannot write the report file " + deps.paths.reportFile().string() + ": " +
                           error.message());
    }
  }

  out << encoded << '\n';
  out.flush();
  if (!out) return fail(err, "cannot write the report to standard output");
  return 0;
}

}  // namespace vesk
