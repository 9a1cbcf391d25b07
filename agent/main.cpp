// VeskMonitoringAgent: inspects this computer once and prints one report.
// The one place the agent's real parts and build settings are put together.
#include <iostream>
#include <string>
#include <vector>

#include "agent/agent_run.h"
#include "agent/platform.h"
#include "common/build_settings.h"

int main(int argc, char** argv) {
  using namespace vesk;
  const std::vector<std::string> arguments(argv + 1, argv + argc);

  SystemClock clock;
  SystemRandom random;
  PosixToolRunner tools;
  const Paths paths = defaultPaths();
  FileStateStore state(paths.stateFile());
  CheckSources sources = makeCheckSources(paths, tools);

  AgentDeps deps{.paths = paths,
                 .clock = clock,
                 .random = random,
                 .tools = tools,
                 .state = state,
                 .sources = sources,
                 .architecture = build::kArchitecture};
  return runAgent(arguments, deps, std::cout, std::cerr);
}
