/*
 * Turns updater errors into log text and widens feed errors into the updater's own error type. A
 * feed error keeps its alternative, so callers can still test for one feed failure.
 */
#include "updater/updater_error.h"

namespace vesk {

std::string_view failureName(UpdaterFailure failure) {
  switch (failure) {
    case UpdaterFailure::unsafeState: return "unsafeState";
    case UpdaterFailure::invalidApplication: return "invalidApplication";
    case UpdaterFailure::invalidPackage: return "invalidPackage";
    case UpdaterFailure::installFailed: return "installFailed";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

std::string describe(const UpdaterError& error) {
  if (const auto* own = std::get_if<UpdaterFailure>(&error)) return std::string(failureName(*own));
  if (const auto* feed = std::get_if<UpdateFeed::Failure>(&error)) return std::string(failureName(*feed));
  // Both failure enums are ruled out above, so this get cannot throw.
  return std::get<PlatformError>(error).description;
}

UpdaterError fromFeed(const UpdateFeed::Error& error) {
  if (const auto* feed = std::get_if<UpdateFeed::Failure>(&error)) return *feed;
  return std::get<PlatformError>(error);
}

}  // namespace vesk
