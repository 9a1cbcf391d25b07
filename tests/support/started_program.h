#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/child_process.h"

namespace vesk::test {

// A program a test or benchmark started, read line by line. Destruction ends
// it (TERM, then KILL if it lingers) and reaps it, by its own process id.
class StartedProgram {
 public:
  StartedProgram(const std::string& path, const std::vector<std::string>& arguments,
                 std::optional<std::vector<std::string>> environment = std::nullopt) {
    auto child = startChild(path, arguments, {.environment = std::move(environment)});
    if (!child) return;
    pid_ = child->pid;
    output_ = std::move(child->output);
  }
  ~StartedProgram() { stop(); }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of output. The bound only keeps a broken run from
  // hanging the suite; it says nothing about speed.
  std::optional<std::string> readLine(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string line;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{output_.get(), POLLIN, 0};
      char c = 0;
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
          ::read(output_.get(), &c, 1) != 1) {
        return std::nullopt;
      }
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

  // Waits for a program expected to end by itself; its exit status.
  int finish() { return waitForExit(std::exchange(pid_, 0)); }

  // The same, but a program still running at the bound answers nothing
  // (and is ended on destruction).
  std::optional<int> finish(std::chrono::seconds bound) {
    const auto status = waitForExitUntil(pid_, std::chrono::steady_clock::now() + bound);
    if (status) pid_ = 0;
    return status;
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (waitForExitUntil(pid_, std::chrono::steady_clock::now() + std::chrono::seconds{5})) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  pid_t pid_ = 0;
  FileDescriptor output_;
};

}  // namespace vesk::test
