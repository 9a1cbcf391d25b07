#include "agent/filevault_macos.h"

#include <algorithm>
#include <string>

#include "agent/tool_paths.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vesk {
namespace {


class MacosEncryptionSource final : public EncryptionSource {
 public:
  MacosEncryptionSource(const Paths& paths, ToolRunner& tools) : paths_(paths), tools_(tools) {}

  std::optional<EncryptionState> state() override {
    const ToolResult result = tools_.run(paths_.tool(tools::kFdesetup).string(), {"status"});
    if (!result.launched) return std::nullopt;
    return fileVaultStateFromStatus(result.output);
  }

  std::string componentName() const override { return "FileVault"; }

 private:
  Paths paths_;
  ToolRunner& tools_;
};

}  // namespace

EncryptionState fileVaultStateFromStatus(std::string_view output) {
  const std::string text = sanitizeUtf8(output);
  const std::string_view trimmed = trimWhitespace(text);
  if (containsIgnoringAsciiCase(trimmed, "FileVault is On")) return EncryptionState::enabled;
  if (containsIgnoringAsciiCase(trimmed, "FileVault is Off")) return EncryptionState::disabled;
  return EncryptionState::unknown;
}

std::unique_ptr<EncryptionSource> makeMacosEncryptionSource(const Paths& paths, ToolRunner& tools) {
  return std::make_unique<MacosEncryptionSource>(paths, tools);
}

}  // namespace vesk
