#pragma once

#include "app/core/uninstall_command.h"

namespace vesk {

// Linux: the package's removal helper run as root through polkit's pkexec.
// The helper takes the package off the system; the user's data folder and
// preferences stay.
ProcessCommand pkexecRemovalCommand(const SystemLocations& system);
// pkexec's exit status: the helper's own, or its refusals.
RemovalOutcome readPkexecExit(const RemovalExit& exit);

}  // namespace vesk
