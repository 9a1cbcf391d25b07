/*
 * Keeps the identity as JSON text in whichever Keychain the caller passes in; nothing is cached
 * here, so each load asks the keychain again. Loading finds the item and decodes it, while storing
 * encodes first and then writes.
 */
#include "app/reporting/identity_store.h"

#include "app/reporting/identity_json.h"
#include "common/product_paths.h"

namespace vesk {
namespace {

Unexpected<ReportError> keychainFailure() { return {ReportError(ReportFailure::of(ReportFailure::Kind::keychain))}; }

}  // namespace

KeychainQuery deviceQuery() {
  return {KeychainItemClass::genericPassword, std::string(product::kKeychainService),
          std::string(product::kKeychainAccount)};
}

ReportResult<std::optional<Identity>> loadIdentity(Keychain& keychain) {
  const auto found = keychain.find(deviceQuery());
  switch (found.status) {
    case KeychainStatus::itemNotFound:
      return std::optional<Identity>{};
    case KeychainStatus::error:
      return keychainFailure();
    case KeychainStatus::success:
      break;
  }
  // Success without data counts as a failure, not as an empty result, which would read as no
  // identity stored.
  if (!found.data) return keychainFailure();
  auto identity = decodeIdentity(*found.data);
  if (!identity) return Unexpected<ReportError>{ReportError(std::move(identity).error())};
  return std::optional<Identity>(std::move(*identity));
}

ReportResult<void> storeIdentity(Keychain& keychain, const Identity& identity) {
  const std::string data = encodeIdentity(identity);
  const auto query = deviceQuery();
  // The order matters: IdentityFileKeychain refuses to add over an existing file, so adding first
  // would fail for an identity already stored. An update that ends in error never leads to an add.
  switch (keychain.update(query, data)) {
    case KeychainStatus::success:
      return {};
    case KeychainStatus::itemNotFound:
      if (keychain.add(query, data) == KeychainStatus::success) return {};
      return keychainFailure();
    case KeychainStatus::error:
      break;
  }
  return keychainFailure();
}

void deleteIdentity(Keychain& keychain) { static_cast<void>(keychain.remove(deviceQuery())); }

}  // namespace vesk
