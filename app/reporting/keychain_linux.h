#pragma once

#include <chrono>

#include "app/reporting/keychain.h"

namespace vesk {

// Whether a Secret Service answers on the session bus within `timeout`: a
// session can be opened with it, started on demand when the bus offers to.
// Never prompts; false when there is no session bus.
bool secretServiceReachable(std::chrono::milliseconds timeout);

// The keychain on Linux: the Secret Service (org.freedesktop.secrets, as
// gnome-keyring provides it) on the session bus. Items are generic
// passwords with the attributes "service" and "account"; new ones go into
// the default collection, the login keyring. A locked item or collection is
// an error: the user is never prompted. Each operation opens its own
// session with the service, so a restarted keyring costs nothing but that
// operation.
class SecretServiceKeychain final : public Keychain {
 public:
  // The longest one operation may take, connecting included.
  static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
  // The longest the headless application waits to learn whether a service
  // is there: a started-on-demand gnome-keyring is up well within it.
  static constexpr std::chrono::milliseconds kProbeTimeout{3000};

  explicit SecretServiceKeychain(std::chrono::milliseconds timeout = kDefaultTimeout) : timeout_(timeout) {}

  KeychainData find(const KeychainQuery& query) override;
  KeychainStatus update(const KeychainQuery& query, std::string_view data) override;
  KeychainStatus add(const KeychainQuery& query, std::string_view data) override;
  KeychainStatus remove(const KeychainQuery& query) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace vesk
