#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "common/expected.h"
#include "common/file_descriptor.h"

namespace vesk {

struct ChildOptions {
  // "NAME=value" entries replacing the whole environment; the caller's
  // environment is inherited when absent.
  std::optional<std::vector<std::string>> environment;
  // Standard error goes to /dev/null, or into the same pipe as the output.
  bool mergeStandardError = false;
  // The child leads a process group of its own, so that it and whatever it
  // starts can be ended together (endChildGroup).
  bool ownProcessGroup = false;
};

// A started tool: its process id and the read end of its output pipe.
struct Child {
  pid_t pid = 0;
  FileDescriptor output;
};

// Starts `executable` (an absolute path, never looked up, no shell) with
// exactly `arguments`, its standard output on a pipe. The error says why it
// could not start: a missing or non-executable file, or a failed spawn.
Expected<Child, std::error_code> startChild(const std::string& executable,
                                            const std::vector<std::string>& arguments,
                                            const ChildOptions& options = {});

// Everything until end of file; a read error ends the text where it stands.
std::string readToEnd(int fd);

// The same, or nothing when `deadline` passes first; what was read by then
// is dropped.
std::optional<std::string> readToEndUntil(int fd, std::chrono::steady_clock::time_point deadline);

// One read into `buffer`, waiting for data no later than `deadline`: the
// number of bytes, 0 at end of file or on a read error, nothing when the
// deadline passed first.
std::optional<std::size_t> readSomeUntil(int fd, std::span<char> buffer,
                                         std::chrono::steady_clock::time_point deadline);

// Waits for the child; a signal gives 128 + its number, a lost child -1.
std::int32_t waitForExit(pid_t pid);

// The same, or nothing when the child is still running at `deadline`.
std::optional<std::int32_t> waitForExitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Ends a child started with `ownProcessGroup`: SIGTERM to its group, then
// SIGKILL to whatever of the group is left once the child has exited or
// `grace` has passed, so helpers it started go too. Returns its status as
// waitForExit does.
std::int32_t endChildGroup(pid_t pid, std::chrono::steady_clock::duration grace);

}  // namespace vesk
