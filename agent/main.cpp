// VeskMonitoringAgent: inspects this computer once and prints one report.
#include <iostream>
#include <string>
#include <vector>

#include "agent/agent_run.h"
#include "agent/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);

  vesk::SystemClock clock;
  vesk::SystemRandom random;
  vesk::PosixToolRunner tools;
  const vesk::Paths paths = vesk::defaultPaths();
  vesk::FileStateStore state(paths.stateFile());
  vesk::CheckSources sources = vesk::makeCheckSources(paths, tools);

  vesk::AgentDeps deps{paths, clock, random, tools, state, sources};
  return vesk::runAgent(arguments, deps, std::cout, std::cerr);
}
