#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "common/expected.h"
#include "common/platform_error.h"
#include "common/update/update_feed.h"

namespace vesk {

// The updater's own failures, in this order.
enum class UpdaterFailure {
  unsafeState,         // a folder of the updater has the wrong owner or mode, or the install record is unusable
  invalidApplication,  // the application in place is not the maker's signed one of the expected version
  invalidPackage,      // the package fails a signature, notarisation or identity check
  installFailed,       // the system installer failed; the previous application was restored
};

// The updater's failures, the feed's failures and platform errors, each
// kept apart so the run can treat "no feed" and "incompatible" specially.
using UpdaterError = std::variant<UpdaterFailure, UpdateFeed::Failure, PlatformError>;

template <typename T>
using UpdaterResult = Expected<T, UpdaterError>;

std::string_view failureName(UpdaterFailure failure);

// The case name of the updater's and the feed's failures; the platform's
// own text otherwise.
std::string describe(const UpdaterError& error);

UpdaterError fromFeed(const UpdateFeed::Error& error);

}  // namespace vesk
