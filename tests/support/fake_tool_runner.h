#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent/tool_runner.h"

namespace vesk::test {

// Answers tool runs from a table of recorded results and remembers every
// call. A tool not in the table was not launched.
class FakeToolRunner final : public ToolRunner {
 public:
  using Invocation = std::pair<std::string, std::vector<std::string>>;

  void add(std::string executable, std::vector<std::string> arguments, ToolResult result) {
    results_[{std::move(executable), std::move(arguments)}] = std::move(result);
  }
  // Shorthand: a tool that exits 0 after printing `output`.
  void addOutput(std::string executable, std::vector<std::string> arguments, std::string output) {
    add(std::move(executable), std::move(arguments), ToolResult{true, 0, std::move(output)});
  }

  ToolResult run(const std::string& executable, const std::vector<std::string>& arguments) override {
    calls_.emplace_back(executable, arguments);
    const auto found = results_.find({executable, arguments});
    return found == results_.end() ? ToolResult{} : found->second;
  }

  const std::vector<Invocation>& calls() const { return calls_; }

 private:
  std::map<Invocation, ToolResult> results_;
  std::vector<Invocation> calls_;
};

}  // namespace vesk::test
