#include "updater/updater_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.h"
#include "common/file_descriptor.h"
#include "common/small_file.h"
#include "updater/directory_check.h"

namespace vesk {
namespace {

// Any text that is not exactly one canonical version, a trailing line
// feed included, counts as never having seen one.
std::optional<UpdateVersion> readHighestSeen(const std::filesystem::path& file) {
  // A version is a few bytes; anything longer cannot parse anyway.
  const auto text = readFileUpTo(file, 64);
  if (!text) return std::nullopt;
  return UpdateVersion::parse(*text);
}

enum class LockOutcome { taken, held, unusable };

// The run's exclusive lock, held until the process ends. The file is never
// reached through a link.
LockOutcome takeLock(const std::filesystem::path& file, FileDescriptor& lock) {
  lock.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return LockOutcome::unusable;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return LockOutcome::taken;
  return errno == EWOULDBLOCK ? LockOutcome::held : LockOutcome::unusable;
}

class Run {
 public:
  explicit Run(UpdaterDeps& deps)
      : deps_(deps),
        feed_({deps.paths.directory(), deps.feedOrigin, deps.paths.owner}, deps.http, deps.clock, deps.system),
        verifier_(deps.paths, deps.tools, deps.log, deps.random, deps.signer),
        services_(deps.paths, deps.tools),
        transaction_(deps.paths, deps.tools, deps.log, verifier_, services_, deps.observer) {}

  int operator()(bool removal) {
    if (auto prepared = prepareState(deps_.paths); !prepared) return report(prepared.error());

    FileDescriptor lock;
    switch (takeLock(deps_.paths.lockFile(), lock)) {
      case LockOutcome::taken: break;
      // Another run is at work: a scheduled run simply leaves it alone.
      case LockOutcome::held: return removal ? kExitLockHeld : kExitFinished;
      case LockOutcome::unusable: return report(UpdaterFailure::unsafeState);
    }

    if (removal) {
      auto removed = services_.removeUpdater();
      return removed ? kExitFinished : report(removed.error());
    }
    auto updated = update();
    return updated ? kExitFinished : report(updated.error());
  }

 private:
  UpdaterResult<void> update() {
    if (auto recovered = transaction_.recoverInterruptedInstall(); !recovered) return recovered;

    const auto installed = PackageVerifier::installedVersion(deps_.paths.app());
    if (!installed) return unexpected(UpdaterError(UpdaterFailure::invalidApplication));

    auto release = feed_.latest();
    if (!release) return unexpected(fromFeed(release.error()));

    const auto highestSeen = readHighestSeen(deps_.paths.highestVersionFile());
    auto eligible = feed_.eligibleVersion(*release, *installed, highestSeen);
    if (!eligible) return unexpected(fromFeed(eligible.error()));
    if (!*eligible) return {};
    const UpdateVersion version = **eligible;

    // Recorded before the install is tried, so an offered release can never
    // be followed by an older one, even when this install fails.
    const auto highestFile = deps_.paths.highestVersionFile();
    if (const auto error = replaceFileAtomically(highestFile, version.description(), 0600)) {
      return unexpected(UpdaterError(PlatformError::fileSystem(highestFile, error)));
    }

    if (auto done = transaction_.install(feed_, *release, version, *installed); !done) return done;
    deps_.log.write("Installed " + version.description() + ".");
    return {};
  }

  int report(const UpdaterError& error) {
    if (const auto* feed = std::get_if<UpdateFeed::Failure>(&error)) {
      if (*feed == UpdateFeed::Failure::incompatible) {
        deps_.log.write("The offered release requires a newer macOS.");
        return kExitFinished;
      }
      if (*feed == UpdateFeed::Failure::noFeed) return kExitFinished;
    }
    deps_.log.write("Update check or installation failed: " + describe(error) + ".");
    return kExitFailed;
  }

  UpdaterDeps& deps_;
  UpdateFeed feed_;
  PackageVerifier verifier_;
  ServiceControl services_;
  InstallTransaction transaction_;
};

}  // namespace

int runUpdater(const std::vector<std::string>& arguments, UpdaterDeps& deps) {
  // Before any file is touched.
  if (deps.effectiveUser != 0) {
    deps.log.write("The update service must run as root.");
    return kExitFailed;
  }
  const bool removal = arguments.size() == 1 && arguments.front() == "--remove-updater";
  // Nothing the updater creates is ever readable by anyone else.
  ::umask(077);
  return Run(deps)(removal);
}

}  // namespace vesk
