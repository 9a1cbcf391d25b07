#pragma once

namespace vesk {

// Whether the application shows in the Dock with a menu bar of its own
// (regular, while one of its windows is presented) or lives in its status
// item alone (accessory).
enum class ActivationPolicy { regular, accessory };

// Switches the running application; where the desktop has no such notion
// it does nothing.
void setActivationPolicy(ActivationPolicy policy);

}  // namespace vesk
