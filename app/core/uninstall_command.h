#pragma once

#include <cstdint>

#include "app/core/uninstaller_seams.h"
#include "common/product_paths.h"

namespace vesk {

enum class RemovalOutcome {
  removed,
  // The user dismissed the authorisation prompt: nothing is shown.
  cancelled,
  failed,
};

// What removes the installed product with an administrator's authorisation,
// and how its exit reads.
struct RemovalPlan {
  ProcessCommand command;
  RemovalOutcome (*readExit)(const RemovalExit&) = nullptr;
};

// This platform's plan, one definition per platform
// (uninstall_command_apple.cpp: osascript; uninstall_command_linux.cpp:
// pkexec). `realUserId` is the application process's real user id.
RemovalPlan platformRemovalPlan(const SystemLocations& system, std::uint32_t realUserId);

}  // namespace vesk
