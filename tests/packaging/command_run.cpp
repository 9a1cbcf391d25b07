/*
 * Starts a child process, drains its merged output, then collects its exit code; a failed start
 * comes back as an ordinary result.
 */
#include "packaging/command_run.h"

#include "common/child_process.h"

namespace vesk::test {

CommandRun runCommand(const std::string& program, const std::vector<std::string>& arguments,
                      std::optional<std::vector<std::string>> environment) {
  ChildOptions options;
  options.environment = std::move(environment);
  options.mergeStandardError = true;
  auto child = startChild(program, arguments, options);
  if (!child) return {.exit = -1, .output = "cannot start " + program + ": " + child.error().message()};
  CommandRun run;
  // Drained before waiting, since a child blocked on a full pipe would never exit.
  run.output = readToEnd(child->output.get());
  run.exit = waitForExit(child->pid);
  return run;
}

}  // namespace vesk::test
