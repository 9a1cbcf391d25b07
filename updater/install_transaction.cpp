/*
 * Downloads a package, checks it and has it installed over the current application, leaving enough
 * on disk at each stage to undo the change. install() runs the forward path and calls
 * restorePreviousApp() when the installer fails or its result does not verify.
 * recoverInterruptedInstall() examines the same folder and record after a run that was cut short,
 * and must come before install(), which fails on an existing transaction folder. The record is
 * written before the installer starts, so a folder without one means the application was not yet
 * touched.
 */
#include "updater/install_transaction.h"

#include <sys/stat.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "common/small_file.h"
#include "updater/directory_check.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

UpdaterError fileError(const std::error_code& code, const fs::path& path) {
  return PlatformError::fileSystem(path, code);
}

// Anything at the path, a dangling link included.
bool isPresent(const fs::path& path) {
  std::error_code ignored;
  // Only a definite not-found counts as absent; a path whose status cannot be read is taken as
  // present, so move() refuses it.
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

UpdaterResult<void> move(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // rename(2) would silently replace an empty folder at `to`; the move must
  // find nothing there.
  if (isPresent(to)) return unexpected(fileError(std::make_error_code(std::errc::file_exists), to));
  fs::rename(from, to, error);
  if (error) return unexpected(fileError(error, from));
  return {};
}

}  // namespace

std::string encodeInstallRecord(const InstallRecord& record) {
  // Pairs that begin with a string make an object, not an array: versions 2.1 and 2.0 give
  // {"next":"2.1","previous":"2.0"}.
  return nlohmann::json{{"next", record.next}, {"previous", record.previous}}.dump();
}

std::optional<InstallRecord> decodeInstallRecord(std::string_view json) {
  const auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  const auto next = value.find("next");
  const auto previous = value.find("previous");
  if (next == value.end() || previous == value.end() || !next->is_string() || !previous->is_string()) {
    return std::nullopt;
  }
  return InstallRecord{next->get<std::string>(), previous->get<std::string>()};
}

UpdaterResult<void> InstallTransaction::install(const UpdateFeed& feed, const UpdateRelease& release,
                                                const UpdateVersion& version, const UpdateVersion& current) {
  auto result = installDownloaded(feed, release, version, current);
  // The package never outlives the install, whatever happened.
  std::error_code ignored;
  fs::remove(paths_.downloadedPackage(), ignored);
  return result;
}

UpdaterResult<void> InstallTransaction::installDownloaded(const UpdateFeed& feed, const UpdateRelease& release,
                                                          const UpdateVersion& version,
                                                          const UpdateVersion& current) {
  const auto package = paths_.downloadedPackage();
  if (auto downloaded = feed.download(release, package); !downloaded) {
    return unexpected(fromFeed(downloaded.error()));
  }
  reached("download");
  // The signature comes first, so a package that fails it is never expanded by verifyPackage().
  if (auto checked = verifier_.checkPackageSignature(package); !checked) return checked;
  reached("packageSignature");
  if (auto checked = verifier_.verifyPackage(package, version); !checked) return checked;
  reached("packageContents");
  // The application in place must be the maker's before anything changes.
  if (auto checked = verifier_.verifyApplication(paths_.app(), std::nullopt); !checked) return checked;
  reached("currentApplication");

  const auto transaction = paths_.transaction();
  // mkdir fails if the folder exists, so an earlier run's leftovers are not mixed with this one.
  // Mode 0700 satisfies the 077 check made in recovery.
  if (::mkdir(transaction.c_str(), 0700) != 0) {
    return unexpected(fileError({errno, std::generic_category()}, transaction));
  }
  reached("transaction");

  // If the copy or its check fails, the folder stays without a record, and the next recovery
  // simply deletes it.
  auto copied = tools_.run(paths_.tool(updater_tools::kDitto), {paths_.app().string(), paths_.backup().string()});
  if (!copied) return unexpected(std::move(copied).error());
  if (copied->status != 0) return unexpected(UpdaterError(UpdaterFailure::invalidApplication));
  reached("backup");
  if (auto checked = verifier_.verifyApplication(paths_.backup(), std::nullopt); !checked) return checked;
  reached("backupVerified");

  const auto record = encodeInstallRecord({version.description(), current.description()});
  if (const auto error = replaceFileAtomically(paths_.installRecord(), record, 0600)) {
    return unexpected(fileError(error, paths_.installRecord()));
  }
  reached("record");

  // Not started at all: the transaction stays for the next run's recovery.
  auto installed = tools_.run(paths_.tool(updater_tools::kInstaller), {"-pkg", package.string(), "-target", "/"});
  if (!installed) return unexpected(std::move(installed).error());
  reached("installer");
  // A failed installer may have replaced part of the application, so the backup goes back first.
  // installFailed is reported even after a good restore; if the restore fails, its error is
  // returned instead.
  if (installed->status != 0) {
    if (auto restored = restorePreviousApp(); !restored) return restored;
    return unexpected(UpdaterError(UpdaterFailure::installFailed));
  }

  // Exit status 0 is not enough: the application in place must now carry exactly the new version
  // and a valid signature.
  if (auto verified = verifier_.verifyApplication(paths_.app(), version); !verified) {
    if (auto restored = restorePreviousApp(); !restored) return restored;
    return verified;
  }
  reached("installedVerified");
  return removeTransaction();
}

UpdaterResult<void> InstallTransaction::restorePreviousApp() {
  // Checked before anything is moved, so a damaged backup leaves the application in place alone.
  if (auto checked = verifier_.verifyApplication(paths_.backup(), std::nullopt); !checked) return checked;
  // The two renames can be cut apart. If a run stopped between them, the application is absent and
  // failedApp() present, so this step is skipped and the backup still moves in.
  if (isPresent(paths_.app()) && !isPresent(paths_.failedApp())) {
    if (auto moved = move(paths_.app(), paths_.failedApp()); !moved) return moved;
    reached("appSetAside");
  }
  if (auto moved = move(paths_.backup(), paths_.app()); !moved) return moved;
  reached("restored");
  log_.write("Restored the previous signed application after an unsuccessful update.");
  if (auto removed = removeTransaction(); !removed) return removed;
  services_.reloadMenuBarService();
  return {};
}

UpdaterResult<void> InstallTransaction::recoverInterruptedInstall() {
  removeStaleDownloads();
  if (!isPresent(paths_.transaction())) return {};
  // The record decides what gets moved, so the folder must prove to be a private directory of the
  // expected owner before it is read.
  if (auto checked = validateDirectory(paths_.transaction(), 077, paths_.owner); !checked) return checked;

  if (isPresent(paths_.installRecord())) {
    // Two short versions; far more is no record of ours.
    const auto bytes = readFileUpTo(paths_.installRecord(), 64 * 1024);
    if (!bytes) {
      return unexpected(UpdaterError(
          PlatformError{PlatformError::Kind::fileSystem, "Could not read " + paths_.installRecord().string(), {}}));
    }
    const auto record = decodeInstallRecord(*bytes);
    if (!record) {
      return unexpected(UpdaterError(PlatformError{PlatformError::Kind::decoding,
                                                   paths_.installRecord().string() + " is not an install record",
                                                   {}}));
    }
    const auto next = UpdateVersion::parse(record->next);
    const auto previous = UpdateVersion::parse(record->previous);
    if (!next || !previous) return unexpected(UpdaterError(UpdaterFailure::unsafeState));

    // The install completed when the new version verifies; its failure
    // (already logged) only means there is something to undo.
    if (!verifier_.verifyApplication(paths_.app(), next)) {
      // With next 2.1 and previous 2.0, an application still at 2.0 because the installer never
      // ran also lands here and is replaced by its verified copy.
      if (isPresent(paths_.backup())) return restorePreviousApp();
      // Without a backup, a restore may already have moved it into place and stopped before the
      // clean-up, so the application must verify as the previous version. If it does not, the
      // transaction is kept.
      if (auto checked = verifier_.verifyApplication(paths_.app(), previous); !checked) return checked;
    }
  }
  return removeTransaction();
}

void InstallTransaction::removeStaleDownloads() {
  // A run that died mid-install leaves its package and inspection folder
  // behind; under the lock nobody else can be using them.
  std::error_code ignored;
  fs::remove(paths_.downloadedPackage(), ignored);
  for (fs::directory_iterator entry(paths_.state(), ignored), end; !ignored && entry != end;
       entry.increment(ignored)) {
    if (entry->path().filename().string().starts_with("Inspection-")) {
      // A separate code, because an error in `ignored` would end the loop and leave later folders
      // behind.
      std::error_code alsoIgnored;
      fs::remove_all(entry->path(), alsoIgnored);
    }
  }
}

UpdaterResult<void> InstallTransaction::removeTransaction() {
  std::error_code error;
  fs::remove_all(paths_.transaction(), error);
  if (error) return unexpected(fileError(error, paths_.transaction()));
  return {};
}

}  // namespace vesk
