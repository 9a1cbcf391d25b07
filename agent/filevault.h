#pragma once

#include <optional>
#include <string>

#include "common/report/monitoring_report.h"

namespace vesk {

enum class EncryptionState { enabled, disabled, unknown };

// Where a platform learns whether the startup disk is encrypted.
class EncryptionSource {
 public:
  virtual ~EncryptionSource() = default;
  // The state; nothing when the status could not be queried at all (the
  // status tool could not be started, the system tables are unreadable).
  virtual std::optional<EncryptionState> state() = 0;
  // What the summaries name: "FileVault" on a Mac, the facility consulted
  // elsewhere.
  virtual std::string componentName() const = 0;
};

// The state word of the `state` metric: "enabled", "disabled", "unknown".
const char* encryptionStateWord(EncryptionState state);

// "security.filevault": enabled is "ok", disabled "error", anything else
// "unknown"; the `state` metric is present unless nothing could be queried.
Check fileVaultCheck(EncryptionSource& source);

}  // namespace vesk
