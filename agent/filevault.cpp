#include "agent/filevault.h"

namespace vesk {

const char* encryptionStateWord(EncryptionState state) {
  switch (state) {
    case EncryptionState::enabled:
      return "enabled";
    case EncryptionState::disabled:
      return "disabled";
    case EncryptionState::unknown:
      break;
  }
  return "unknown";
}

Check fileVaultCheck(EncryptionSource& source) {
  const std::string name = source.componentName();
  const auto state = source.state();
  if (!state) return Check{"security.filevault", kStatusUnknown, name + " status unavailable", {}};
  Check check{"security.filevault", kStatusUnknown, name + " status unavailable",
              {{"state", encryptionStateWord(*state)}}};
  if (*state == EncryptionState::enabled) {
    check.status = kStatusOk;
    check.summary = name + " is enabled";
  } else if (*state == EncryptionState::disabled) {
    check.status = kStatusError;
    check.summary = name + " is disabled";
  }
  return check;
}

}  // namespace vesk
