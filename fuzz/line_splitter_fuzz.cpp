// Splitting tool output into lines: the text helper and the tool runner's
// line delivery, which must hand back every byte but the line feeds.
#include <string>
#include <vector>

#include "agent/tool_runner.h"
#include "common/text.h"
#include "fuzz/fuzz_input.h"

namespace {

// A tool whose whole output is the input.
class InputTool final : public vesk::ToolRunner {
 public:
  explicit InputTool(std::string_view output) : output_(output) {}
  vesk::ToolResult run(const std::string&, const std::vector<std::string>&) override {
    return {.launched = true, .exitStatus = 0, .output = std::string(output_)};
  }

 private:
  std::string_view output_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view text = fuzz::FuzzInput(data, size).rest();

  for (const auto line : splitLines(text)) {
    fuzz::require(line.data() >= text.data() && line.data() + line.size() <= text.data() + text.size());
  }
  const auto trimmed = trimWhitespace(text);
  fuzz::require(trimWhitespace(trimmed) == trimmed);

  InputTool tool(text);
  std::string joined;
  std::size_t lines = 0;
  const auto status = tool.runLines("/bin/tool", {}, [&](std::string_view line) {
    fuzz::require(line.find('\n') == std::string_view::npos);
    if (lines++ > 0) joined.push_back('\n');
    joined.append(line);
  });
  fuzz::require(status.launched);
  // The line feeds between lines are the only bytes not handed out; a final
  // one ends the last line rather than starting an empty one.
  const std::string_view expected =
      !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
  fuzz::require(lines == 0 ? text.empty() : joined == expected);
  return 0;
}
