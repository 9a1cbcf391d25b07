#include "app/shell/activation_policy.h"

#include <objc/message.h>
#include <objc/runtime.h>

namespace vesk {
namespace {

// NSApplicationActivationPolicy's values.
constexpr long kPolicyRegular = 0;
constexpr long kPolicyAccessory = 1;

}  // namespace

// [[NSApplication sharedApplication] setActivationPolicy:], sent through
// the Objective-C runtime so this file stays C++.
void setActivationPolicy(ActivationPolicy policy) {
  using SendObject = id (*)(id, SEL);
  using SendLong = BOOL (*)(id, SEL, long);
  const id application = reinterpret_cast<SendObject>(objc_msgSend)(
      reinterpret_cast<id>(objc_getClass("NSApplication")), sel_registerName("sharedApplication"));
  reinterpret_cast<SendLong>(objc_msgSend)(application, sel_registerName("setActivationPolicy:"),
                                           policy == ActivationPolicy::regular ? kPolicyRegular : kPolicyAccessory);
}

}  // namespace vesk
