#pragma once

#include <ostream>
#include <span>
#include <string>

#include "agent/check_table.h"
#include "agent/computer_name.h"
#include "common/random.h"

namespace vesk {

// Everything one agent run touches, built by main() from the real system or
// by tests from fakes and a temporary root.
struct AgentDeps {
  Paths paths;
  const Clock& clock;
  RandomSource& random;
  ToolRunner& tools;
  StateStore& state;
  CheckSources& sources;
  // The processor architecture the agent was built for ("x86_64", "arm64").
  std::string architecture;
};

bool wantsWriteLocal(std::span<const std::string> arguments);

// One run: resolve the name, run the checks, encode, optionally replace the
// local report file, print. Returns the process exit status; on failure a
// message goes to `err` and nothing to `out`.
int runAgent(std::span<const std::string> arguments, AgentDeps& deps, std::ostream& out,
             std::ostream& err);

}  // namespace vesk
