#include "agent/tool_runner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/child_process.h"

namespace vesk {
namespace {

// Hands every complete line of `text` to `onLine` and returns how many bytes
// they took; the rest is an unfinished line.
std::size_t deliverCompleteLines(std::string_view text, const ToolLineHandler& onLine) {
  std::size_t start = 0;
  while (start < text.size()) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    if (found == nullptr) break;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    onLine(text.substr(start, end - start));
    start = end + 1;
  }
  return start;
}

// Reads the pipe to end of file in chunks and hands out its lines. The
// buffer holds one chunk plus an unfinished line, and only grows for a line
// longer than what it already holds.
void streamLines(int fd, const ToolLineHandler& onLine) {
  constexpr std::size_t chunk = 256 * 1024;
  std::vector<char> buffer(2 * chunk);
  std::size_t used = 0;  // bytes of an unfinished line at the front
  for (;;) {
    if (buffer.size() - used < chunk) buffer.resize(std::max(buffer.size() * 2, used + chunk));
    const ssize_t count = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // end of file, or a read error ends the output where it stands
    const std::size_t filled = used + static_cast<std::size_t>(count);
    // Only the new bytes can hold a line feed; the kept ones had none.
    const std::size_t firstNew = used;
    const void* feed = std::memchr(buffer.data() + firstNew, '\n', filled - firstNew);
    if (feed == nullptr) {
      used = filled;
      continue;
    }
    const std::size_t taken = deliverCompleteLines(std::string_view(buffer.data(), filled), onLine);
    used = filled - taken;
    if (used > 0) std::memmove(buffer.data(), buffer.data() + taken, used);
  }
  if (used > 0) onLine(std::string_view(buffer.data(), used));
}

}  // namespace

ToolStatus ToolRunner::runLines(const std::string& executable, const std::vector<std::string>& arguments,
                                const ToolLineHandler& onLine) {
  const ToolResult result = run(executable, arguments);
  const std::string_view output = result.output;
  const std::size_t taken = deliverCompleteLines(output, onLine);
  if (taken < output.size()) onLine(output.substr(taken));
  return ToolStatus{result.launched, result.exitStatus};
}

ToolResult PosixToolRunner::run(const std::string& executable,
                                const std::vector<std::string>& arguments) {
  ToolResult result;
  auto child = startChild(executable, arguments);
  if (!child) return result;

  // Read first: a child with more output than the pipe holds would otherwise
  // block forever while we wait for it.
  result.output = readToEnd(child->output.get());
  child->output.reset();
  result.exitStatus = waitForExit(child->pid);
  result.launched = true;
  return result;
}

ToolStatus PosixToolRunner::runLines(const std::string& executable, const std::vector<std::string>& arguments,
                                     const ToolLineHandler& onLine) {
  ToolStatus status;
  auto child = startChild(executable, arguments);
  if (!child) return status;

  streamLines(child->output.get(), onLine);
  child->output.reset();
  status.exitStatus = waitForExit(child->pid);
  status.launched = true;
  return status;
}

}  // namespace vesk
