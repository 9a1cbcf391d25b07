// The FileVault check over a scripted source: every state, and the name a
// source gives its summaries.
#include "agent/filevault.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

class ScriptedSource final : public EncryptionSource {
 public:
  ScriptedSource(std::optional<EncryptionState> state, std::string name) : state_(state), name_(std::move(name)) {}
  std::optional<EncryptionState> state() override { return state_; }
  std::string componentName() const override { return name_; }

 private:
  std::optional<EncryptionState> state_;
  std::string name_;
};

TEST(FileVaultCheck, MapsEachState) {
  struct Case {
    std::optional<EncryptionState> state;
    std::string name;
    Check want;
  } cases[] = {
      {EncryptionState::enabled, "FileVault",
       {"security.filevault", "ok", "FileVault is enabled", {{"state", "enabled"}}}},
      {EncryptionState::disabled, "FileVault",
       {"security.filevault", "error", "FileVault is disabled", {{"state", "disabled"}}}},
      {EncryptionState::unknown, "FileVault",
       {"security.filevault", "unknown", "FileVault status unavailable", {{"state", "unknown"}}}},
      // nothing could be queried: no metrics at all
      {std::nullopt, "FileVault", {"security.filevault", "unknown", "FileVault status unavailable", {}}},
      // another platform names what it consulted, in the same sentence forms
      {EncryptionState::enabled, "Disk encryption (dm-crypt)",
       {"security.filevault", "ok", "Disk encryption (dm-crypt) is enabled", {{"state", "enabled"}}}},
      {EncryptionState::disabled, "Disk encryption (dm-crypt)",
       {"security.filevault", "error", "Disk encryption (dm-crypt) is disabled", {{"state", "disabled"}}}},
      {std::nullopt, "Disk encryption (dm-crypt)",
       {"security.filevault", "unknown", "Disk encryption (dm-crypt) status unavailable", {}}},
  };
  for (const auto& c : cases) {
    ScriptedSource source(c.state, c.name);
    EXPECT_EQ(fileVaultCheck(source), c.want) << c.want.summary;
  }
}

}  // namespace
}  // namespace vesk
