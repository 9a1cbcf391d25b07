/*
 * Runs the update check as a chain in which each step that cannot go on returns its own sentence.
 * The installed version is parsed, the latest release fetched and then judged against that
 * version. The starter is reached only when an eligible version comes out, so no other outcome
 * launches the updater.
 */
#include "app/core/update_message.h"

#include <optional>
#include <variant>

#include "common/update/update_version.h"

namespace vesk {
namespace {

constexpr std::string_view kUnreadableVersion = "Could not read the installed version.";
constexpr std::string_view kUpToDate = "VeskMonitoring is up to date.";
constexpr std::string_view kNothingPublished = "No update is currently published.";
constexpr std::string_view kNeedsNewerSystem = "The published release requires a newer version of macOS.";
constexpr std::string_view kRunInstaller =
    "Could not check for updates. Make sure the current installer has been run and try again.";

// The error is a variant: get_if gives null when it holds something other than a Failure, and that
// case shares the general sentence with the remaining Failure values.
std::string failureSentence(const UpdateFeed::Error& error) {
  const auto* failure = std::get_if<UpdateFeed::Failure>(&error);
  if (failure && *failure == UpdateFeed::Failure::noFeed) return std::string(kNothingPublished);
  if (failure && *failure == UpdateFeed::Failure::incompatible) return std::string(kNeedsNewerSystem);
  return std::string(kRunInstaller);
}

// `delivered` tells only whether the start request succeeded, not that anything was installed.
std::string availableSentence(const UpdateVersion& version, bool delivered) {
  return "VeskMonitoring " + version.description() +
         (delivered ? " is available. The updater has been asked to install it now."
                    : " is available. The background updater could not be started immediately.");
}

}  // namespace

std::string updateMessage(std::string_view installedVersion, const UpdateFeed& feed, UpdaterStarter& starter,
                          std::stop_token stop) {
  const auto installed = UpdateVersion::parse(installedVersion);
  if (!installed) return std::string(kUnreadableVersion);
  const auto release = feed.latest(stop);
  if (!release) return failureSentence(release.error());
  const auto eligible = feed.eligibleVersion(*release, *installed, std::nullopt);
  if (!eligible) return failureSentence(eligible.error());
  // Two layers: the outer result carries an error, while an empty optional inside it means there
  // is nothing to install. Both must be ruled out before the double dereference below.
  if (!eligible->has_value()) return std::string(kUpToDate);
  // A failed start request changes only the sentence's ending; the user still learns which version
  // is available.
  return availableSentence(**eligible, starter.requestRun(stop));
}

}  // namespace vesk
