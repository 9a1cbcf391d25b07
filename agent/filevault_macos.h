#pragma once

#include <memory>
#include <string_view>

#include "agent/filevault.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The state that the output of `fdesetup status` states, compared without
// regard to case: "FileVault is On" enabled, else "FileVault is Off"
// disabled, else unknown. Invalid UTF-8 is replaced before judging.
EncryptionState fileVaultStateFromStatus(std::string_view output);

// FileVault of a Mac through `fdesetup status`, judged whatever its exit
// status; nothing only when the tool could not be started.
std::unique_ptr<EncryptionSource> makeMacosEncryptionSource(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
