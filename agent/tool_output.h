#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/tool_runner.h"

namespace vesk {

// The output as UTF-8 text (invalid bytes replaced) when the tool started and
// exited with status 0; nothing otherwise. Empty output is an empty text.
std::optional<std::string> toolOutput(ToolRunner& runner, const std::string& executable,
                                      const std::vector<std::string>& arguments);

}  // namespace vesk
