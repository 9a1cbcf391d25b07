#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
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

// Waits for the child; a signal gives 128 + its number, a lost child -1.
std::int32_t waitForExit(pid_t pid);

}  // namespace vesk
