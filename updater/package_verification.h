#pragma once

#include <filesystem>
#include <optional>

#include "common/random.h"
#include "common/update/update_version.h"
#include "updater/package_rules.h"
#include "updater/updater_error.h"
#include "updater/updater_log.h"
#include "updater/updater_paths.h"
#include "updater/updater_tool_runner.h"

namespace vesk {

// Proves with the system's own signing tools that a package and an
// application are the maker's, notarised, and the expected product.
class PackageVerifier {
 public:
  PackageVerifier(const UpdaterPaths& paths, UpdaterToolRunner& tools, UpdaterLog& log, RandomSource& random,
                  SignerIdentity signer)
      : paths_(paths), tools_(tools), log_(log), random_(random), signer_(std::move(signer)) {}

  // Signed with the maker's Developer ID Installer certificate and assessed
  // as a notarised Developer ID installer; `invalidPackage` otherwise.
  UpdaterResult<void> checkPackageSignature(const std::filesystem::path& package);

  // Holds exactly the expected component at `version`; `invalidPackage`
  // otherwise. Expands into a State folder that never outlives the call.
  UpdaterResult<void> verifyPackage(const std::filesystem::path& package, const UpdateVersion& version);

  // The version of the bundle when it is this product's application.
  static std::optional<UpdateVersion> installedVersion(const std::filesystem::path& bundle);

  // The maker's validly signed application, of `version` when given;
  // `invalidApplication` after logging why otherwise.
  UpdaterResult<void> verifyApplication(const std::filesystem::path& bundle,
                                        const std::optional<UpdateVersion>& version);

 private:
  UpdaterResult<void> checkExpandedPackage(const std::filesystem::path& package,
                                           const std::filesystem::path& inspection, const UpdateVersion& version);

  const UpdaterPaths& paths_;
  UpdaterToolRunner& tools_;
  UpdaterLog& log_;
  RandomSource& random_;
  SignerIdentity signer_;
};

}  // namespace vesk
