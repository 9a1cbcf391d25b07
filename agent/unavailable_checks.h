#pragma once

#include "agent/check_table.h"

namespace vesk {

// What each check reports when it could not run at all (its source threw):
// the check's own verdict over a source that found nothing, so the
// "unavailable" sentence stays where the check writes it, and over a state
// that keeps no writes, so a failed run forgets nothing it had remembered.
// The wording a source gives (scanner, machine, component) is still asked
// of the real source. One function per row of the check table.
namespace unavailable {

Check osVersion(CheckContext& c);
Check hardwareInventory(CheckContext& c);
Check uptime(CheckContext& c);
Check storageCapacity(CheckContext& c);
Check smartStatus(CheckContext& c);
Check storageIOErrors(CheckContext& c);
Check memoryPressure(CheckContext& c);
Check appCrashes(CheckContext& c);
Check xprotect(CheckContext& c);
Check batteryHealth(CheckContext& c);
Check fileVault(CheckContext& c);
Check networkAddresses(CheckContext& c);
Check consoleUser(CheckContext& c);
Check kernelPanic(CheckContext& c);
Check dayliteVersion(CheckContext& c);

}  // namespace unavailable
}  // namespace vesk
