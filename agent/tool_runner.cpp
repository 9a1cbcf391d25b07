#include "agent/tool_runner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "common/child_process.h"

namespace vesk {
namespace {

// Hands out one line, cut to the longest a reader is given.
void handLine(std::string_view line, const ToolLineHandler& onLine) {
  onLine(line.substr(0, ToolRunner::kMaxLineBytes));
}

// Hands every complete line of `text` to `onLine` and returns how many bytes
// they took; the rest is an unfinished line.
std::size_t deliverCompleteLines(std::string_view text, const ToolLineHandler& onLine) {
  std::size_t start = 0;
  while (start < text.size()) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    if (found == nullptr) break;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    handLine(text.substr(start, end - start), onLine);
    start = end + 1;
  }
  return start;
}

// Bytes read from a tool, left uninitialised: only the pages its output
// fills are ever touched, and most tools print a few kilobytes.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::size_t size) : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::span<char> from(std::size_t offset) { return {bytes_.get() + offset, size_ - offset}; }

  // Grows to `size` bytes, keeping the first `kept`.
  void grow(std::size_t size, std::size_t kept) {
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(bigger.get(), bytes_.get(), kept);
    bytes_ = std::move(bigger);
    size_ = size;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// Reads the pipe to end of file in chunks and hands out its lines; false
// when the deadline passed first. The buffer holds one chunk plus an
// unfinished line of at most kMaxLineBytes: past that the line is handed out
// cut and the rest of it dropped up to its line feed, so an endless line
// costs no more memory than a long one.
bool streamLines(int fd, std::chrono::steady_clock::time_point deadline, const ToolLineHandler& onLine) {
  // A pipe hands out at most its capacity, 64 KiB unless enlarged, per read.
  constexpr std::size_t chunk = 64 * 1024;
  ReadBuffer buffer(2 * chunk);
  std::size_t used = 0;       // bytes of an unfinished line at the front
  bool dropping = false;      // inside the rest of an overlong line
  for (;;) {
    if (buffer.size() - used < chunk) buffer.grow(std::max(buffer.size() * 2, used + chunk), used);
    const auto count = readSomeUntil(fd, buffer.from(used), deadline);
    if (!count) return false;
    if (*count == 0) break;  // end of file, or a read error ends the output where it stands
    std::size_t filled = used + *count;
    // Only the new bytes can hold a line feed; the kept ones had none.
    const std::size_t firstNew = used;
    const void* feed = std::memchr(buffer.data() + firstNew, '\n', filled - firstNew);
    if (dropping) {
      if (feed == nullptr) {
        used = 0;
        continue;
      }
      const std::size_t next = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer.data()) + 1;
      filled -= next;
      std::memmove(buffer.data(), buffer.data() + next, filled);
      dropping = false;
    } else if (feed == nullptr) {
      used = filled;
      if (used > ToolRunner::kMaxLineBytes) {
        handLine(std::string_view(buffer.data(), used), onLine);
        used = 0;
        dropping = true;
      }
      continue;
    }
    const std::size_t taken = deliverCompleteLines(std::string_view(buffer.data(), filled), onLine);
    used = filled - taken;
    if (used > 0) std::memmove(buffer.data(), buffer.data() + taken, used);
    if (used > ToolRunner::kMaxLineBytes) {
      handLine(std::string_view(buffer.data(), used), onLine);
      used = 0;
      dropping = true;
    }
  }
  if (used > 0) handLine(std::string_view(buffer.data(), used), onLine);
  return true;
}

// Tools lead their own process group, so a hung one is ended together with
// whatever it started (a helper may hold the output pipe open).
ChildOptions toolOptions() {
  ChildOptions options;
  options.ownProcessGroup = true;
  return options;
}

// The tool's exit status once its output is read to the end, or nothing when
// it ran past the deadline and was ended. Our end of the pipe is closed first.
std::optional<std::int32_t> finishTool(Child& child, bool outputComplete, std::chrono::steady_clock::time_point deadline,
                                       std::chrono::steady_clock::duration killGrace) {
  child.output.reset();
  if (outputComplete) {
    if (const auto status = waitForExitUntil(child.pid, deadline)) return status;
  }
  endChildGroup(child.pid, killGrace);
  return std::nullopt;
}

}  // namespace

ToolStatus ToolRunner::runLines(const std::string& executable, const std::vector<std::string>& arguments,
                                const ToolLineHandler& onLine) {
  const ToolResult result = run(executable, arguments);
  const std::string_view output = result.output;
  const std::size_t taken = deliverCompleteLines(output, onLine);
  if (taken < output.size()) handLine(output.substr(taken), onLine);
  return ToolStatus{result.launched, result.exitStatus};
}

PosixToolRunner::PosixToolRunner(std::chrono::steady_clock::duration timeLimit,
                                 std::chrono::steady_clock::duration killGrace)
    : timeLimit_(timeLimit), killGrace_(killGrace) {}

ToolResult PosixToolRunner::run(const std::string& executable,
                                const std::vector<std::string>& arguments) {
  ToolResult result;
  auto child = startChild(executable, arguments, toolOptions());
  if (!child) return result;
  const auto deadline = std::chrono::steady_clock::now() + timeLimit_;

  // Read first: a child with more output than the pipe holds would otherwise
  // block forever while we wait for it.
  auto output = readToEndUntil(child->output.get(), deadline);
  const auto status = finishTool(*child, output.has_value(), deadline, killGrace_);
  if (!status) return result;  // partial output is no result
  result.output = std::move(*output);
  result.exitStatus = *status;
  result.launched = true;
  return result;
}

ToolStatus PosixToolRunner::runLines(const std::string& executable, const std::vector<std::string>& arguments,
                                     const ToolLineHandler& onLine) {
  ToolStatus status;
  auto child = startChild(executable, arguments, toolOptions());
  if (!child) return status;
  const auto deadline = std::chrono::steady_clock::now() + timeLimit_;

  const bool complete = streamLines(child->output.get(), deadline, onLine);
  const auto exitStatus = finishTool(*child, complete, deadline, killGrace_);
  if (!exitStatus) return status;  // callers drop the lines of a tool that failed
  status.exitStatus = *exitStatus;
  status.launched = true;
  return status;
}

}  // namespace vesk
