#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct ToolResult {
  bool launched = false;       // false: missing, not executable, or could not start
  std::int32_t exitStatus = 0; // meaningful only when launched; a signal gives non-zero
  std::string output;          // complete standard output; empty when not launched
};

// Runs an external tool to completion. Injectable so checks can be tested
// with recorded outputs.
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  virtual ToolResult run(const std::string& executable, const std::vector<std::string>& arguments) = 0;
};

// posix_spawn, absolute path, no shell, standard error to /dev/null, the
// output read to end of file before waiting; no time limit.
class PosixToolRunner final : public ToolRunner {
 public:
  ToolResult run(const std::string& executable, const std::vector<std::string>& arguments) override;
};

// The output as UTF-8 text (invalid bytes replaced) when the tool started and
// exited with status 0; nothing otherwise. Empty output is an empty text.
std::optional<std::string> toolOutput(ToolRunner& runner, const std::string& executable,
                                      const std::vector<std::string>& arguments);

}  // namespace vesk
