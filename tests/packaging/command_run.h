#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

// What a command said and how it ended.
struct CommandRun {
  int exit = -1;
  std::string output;  // standard output and error together
};

// Runs `program` (an absolute path) to its end; the environment is this
// process's unless one is given.
CommandRun runCommand(const std::string& program, const std::vector<std::string>& arguments,
                      std::optional<std::vector<std::string>> environment = std::nullopt);

}  // namespace vesk::test
