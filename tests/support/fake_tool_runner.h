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

  // Streamed runs answer from the same table (the base class splits the
  // recorded output) and are counted apart, so tests can tell a source
  // streamed its tool.
  ToolStatus runLines(const std::string& executable, const std::vector<std::string>& arguments,
                      const ToolLineHandler& onLine) override {
    ++streamedCalls_;
    return ToolRunner::runLines(executable, arguments, onLine);
  }

  const std::vector<Invocation>& calls() const { return calls_; }
  std::size_t streamedCalls() const { return streamedCalls_; }

 private:
  std::map<Invocation, ToolResult> results_;
  std::vector<Invocation> calls_;
  std::size_t streamedCalls_ = 0;
};

}  // namespace vesk::test
