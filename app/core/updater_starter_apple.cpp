/*
 * Makes the launchd kickstart this platform's way to start the updater.
 */
#include "app/core/updater_starter.h"

namespace vesk {

ToolCommand updaterStartCommand() { return launchdKickstartCommand(); }

}  // namespace vesk
