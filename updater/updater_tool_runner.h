#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/platform_error.h"
#include "updater/updater_error.h"

namespace vesk {

struct ToolRun {
  std::int32_t status = 0;  // a non-zero status is for the caller to judge
  std::string output;       // standard output and error together, as valid UTF-8
};

// Runs a system tool for the updater. Injectable for tests.
class UpdaterToolRunner {
 public:
  virtual ~UpdaterToolRunner() = default;
  // A tool that cannot be started is an error; any exit status is a result.
  virtual UpdaterResult<ToolRun> run(const std::string& executable, const std::vector<std::string>& arguments) = 0;
};

// Starts the tool with an environment of exactly PATH and LC_ALL, its
// standard output and error merged into one pipe read to end of file before
// waiting for the exit.
class PosixUpdaterToolRunner final : public UpdaterToolRunner {
 public:
  UpdaterResult<ToolRun> run(const std::string& executable, const std::vector<std::string>& arguments) override;
};

}  // namespace vesk
