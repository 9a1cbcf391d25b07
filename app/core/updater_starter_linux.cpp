/*
 * Makes the systemd start command this platform's way to start the updater.
 */
#include "app/core/updater_starter.h"

namespace vesk {

ToolCommand updaterStartCommand() { return systemdStartCommand(); }

}  // namespace vesk
