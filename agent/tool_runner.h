#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct ToolResult {
  // false: missing, not executable, could not start, or ended for running
  // past its time limit; every check takes that as the tool failing, while
  // some read a non-zero status as an answer (smartctl's bits, for one).
  bool launched = false;
  std::int32_t exitStatus = 0; // meaningful only when launched; a signal gives non-zero
  std::string output;          // complete standard output; empty when not launched
};

// How a streamed run ended; the output went to the line handler instead.
struct ToolStatus {
  bool launched = false;       // as in ToolResult
  std::int32_t exitStatus = 0; // meaningful only when launched
};

// Receives one line of a tool's standard output, without its line feed. The
// view is valid only during the call.
using ToolLineHandler = std::function<void(std::string_view line)>;

// Runs an external tool to completion. Injectable so checks can be tested
// with recorded outputs.
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  virtual ToolResult run(const std::string& executable, const std::vector<std::string>& arguments) = 0;

  // Far longer than any real line of a tool's output.
  static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

  // Runs the tool and hands its standard output to `onLine` line by line as
  // it arrives (split at every line feed; a last line without one is handed
  // too), so a huge output is never held whole. A line longer than
  // kMaxLineBytes is handed cut to that length and the rest of it dropped:
  // what remains is a broken line, which readers skip like any line they
  // cannot parse. The lines come before the exit status is known: a caller
  // must be ready to discard what it made of them. This default runs run()
  // and splits its output.
  virtual ToolStatus runLines(const std::string& executable, const std::vector<std::string>& arguments,
                              const ToolLineHandler& onLine);
};

// posix_spawn, absolute path, no shell, standard error to /dev/null, the
// output read to end of file before waiting. A tool still running (or whose
// output is still open) after the time limit is ended with everything it
// started and comes back as not launched, so one hung system tool cannot
// hold up the whole run.
class PosixToolRunner final : public ToolRunner {
 public:
  static constexpr std::chrono::steady_clock::duration kDefaultTimeLimit = std::chrono::minutes(10);
  // Between SIGTERM and SIGKILL for a tool past its limit.
  static constexpr std::chrono::steady_clock::duration kDefaultKillGrace = std::chrono::seconds(5);

  explicit PosixToolRunner(std::chrono::steady_clock::duration timeLimit = kDefaultTimeLimit,
                           std::chrono::steady_clock::duration killGrace = kDefaultKillGrace);

  ToolResult run(const std::string& executable, const std::vector<std::string>& arguments) override;
  // The same start, the output read in chunks; memory stays at one chunk
  // plus the longest line, itself at most kMaxLineBytes.
  ToolStatus runLines(const std::string& executable, const std::vector<std::string>& arguments,
                      const ToolLineHandler& onLine) override;

 private:
  std::chrono::steady_clock::duration timeLimit_;
  std::chrono::steady_clock::duration killGrace_;
};

}  // namespace vesk
