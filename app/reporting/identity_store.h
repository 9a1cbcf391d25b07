#pragma once

#include <optional>

#include "app/reporting/identity.h"
#include "app/reporting/keychain.h"
#include "app/reporting/report_api_error.h"

namespace vesk {

// The one keychain item of the system: a generic password with the
// product's keychain service and account. Every operation finds the item by
// this query.
KeychainQuery deviceQuery();

// The stored identity; nothing when there is none. An item whose data is
// not an identity gives the decoding error, any other keychain refusal the
// `keychain` failure.
ReportResult<std::optional<Identity>> loadIdentity(Keychain& keychain);

// Creates or replaces the item: update first, add when there is none.
ReportResult<void> storeIdentity(Keychain& keychain, const Identity& identity);

// Removes the item when the application is uninstalled; the outcome does
// not matter there.
void deleteIdentity(Keychain& keychain);

}  // namespace vesk
