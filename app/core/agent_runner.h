#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/expected.h"

namespace vesk {

// The report file's bytes after a successful run, or the sentence saying why
// there is none.
using AgentResult = Expected<std::string, std::string>;

// Runs the health-check agent as a child process, one run at a time.
class AgentRunner {
 public:
  virtual ~AgentRunner() = default;
  // Starts a run and returns at once; `finished` is called once, later, on
  // the main thread. When the run cannot start, answers the sentence saying
  // so and never calls `finished`.
  virtual std::optional<std::string> startAgent(const std::string& computerName,
                                                std::function<void(AgentResult)> finished) = 0;
  // Ends a running agent; its `finished` is then never called.
  virtual void terminate() = 0;
};

}  // namespace vesk
