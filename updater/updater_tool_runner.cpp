/*
 * Runs one tool to completion and returns its exit status with its cleaned output; only a failed
 * start becomes an error.
 */
#include "updater/updater_tool_runner.h"

#include "common/child_process.h"
#include "common/utf8.h"

namespace vesk {

UpdaterResult<ToolRun> PosixUpdaterToolRunner::run(const std::string& executable,
                                                   const std::vector<std::string>& arguments) {
  ChildOptions options;
  // LC_ALL=C keeps tool messages untranslated, whatever locale the daemon has.
  options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C"};
  options.mergeStandardError = true;
  auto child = startChild(executable, arguments, options);
  if (!child) {
    return unexpected(UpdaterError(PlatformError{PlatformError::Kind::process,
                                                 "Could not start " + executable + ": " + child.error().message(),
                                                 child.error()}));
  }
  ToolRun result;
  // Drain before waiting: a tool blocked on a full pipe would never exit, and the wait would hang.
  result.output = sanitizeUtf8(readToEnd(child->output.get()));
  child->output.reset();
  result.status = waitForExit(child->pid);
  return result;
}

}  // namespace vesk
