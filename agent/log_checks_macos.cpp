#include "agent/log_checks_macos.h"

#include "agent/tool_paths.h"

namespace vesk {
namespace {

class MacosLogSource final : public LogSource {
 public:
  MacosLogSource(const Paths& paths, ToolRunner& tools) : log_(paths.tool(tools::kLog).string()), tools_(tools) {}

  bool storageErrorLines(const ToolLineHandler& onLine) override {
    return streamToolLines(tools_, log_, logShowArguments("1h", kStoragePredicate), onLine);
  }
  bool malwareLines(const ToolLineHandler& onLine) override {
    return streamToolLines(tools_, log_, logShowArguments("30d", kXProtectPredicate), onLine);
  }

 private:
  std::string log_;
  ToolRunner& tools_;
};

}  // namespace

std::vector<std::string> logShowArguments(std::string_view window, std::string_view predicate) {
  return {"show", "--last", std::string(window), "--style", "compact", "--predicate", std::string(predicate)};
}

std::unique_ptr<LogSource> makeMacosLogSource(const Paths& paths, ToolRunner& tools) {
  return std::make_unique<MacosLogSource>(paths, tools);
}

}  // namespace vesk
