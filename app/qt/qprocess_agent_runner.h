#pragma once

#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/agent_runner.h"

class QProcess;

namespace vesk {

// How long an agent run may take. A system tool that never exits would
// otherwise keep the application busy for good, blocking every collection
// and delivery.
struct AgentRunLimits {
  std::chrono::milliseconds run = std::chrono::minutes(30);
  // Between asking a run past its limit to end and killing it.
  std::chrono::milliseconds killGrace = std::chrono::seconds(10);
};

// Runs the agent as a child process over QProcess. Its exit is handled on
// the thread that owns this object (the main thread in the application),
// where `finished` is called.
class QProcessAgentRunner final : public AgentRunner {
 public:
  // `agent` is run with "--write-local", so on a clean exit its report is
  // read from `reportFile`.
  QProcessAgentRunner(std::filesystem::path agent, std::filesystem::path reportFile, AgentRunLimits limits);
  ~QProcessAgentRunner() override;
  QProcessAgentRunner(const QProcessAgentRunner&) = delete;
  QProcessAgentRunner& operator=(const QProcessAgentRunner&) = delete;

  // The agent beside the application's own executable.
  static std::filesystem::path defaultAgentPath();

  std::optional<std::string> startAgent(const std::string& computerName,
                                        std::function<void(AgentResult)> finished) override;
  void terminate() override;

 private:
  void processExited(bool exitedCleanly);
  void endProcess();

  std::filesystem::path agent_;
  std::filesystem::path reportFile_;
  AgentRunLimits limits_;
  std::unique_ptr<QProcess> process_;
  std::function<void(AgentResult)> finished_;
  QTimer runLimit_;
  bool overLimit_ = false;
};

}  // namespace vesk
