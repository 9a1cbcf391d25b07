#include "app/shell/activation_policy.h"

namespace vesk {

// A Linux desktop shows no Dock icon or menu bar of an application's own:
// there is nothing to switch.
void setActivationPolicy(ActivationPolicy) {}

}  // namespace vesk
