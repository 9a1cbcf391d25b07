#include "agent/tool_output.h"

#include "common/utf8.h"

namespace vesk {

std::optional<std::string> toolOutput(ToolRunner& runner, const std::string& executable,
                                      const std::vector<std::string>& arguments) {
  const ToolResult result = runner.run(executable, arguments);
  if (!result.launched || result.exitStatus != 0) return std::nullopt;
  return sanitizeUtf8(result.output);
}

}  // namespace vesk
