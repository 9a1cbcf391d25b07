/*
 * Combines pkgutil, spctl, codesign and the bundle's property list into checks on a package and on
 * an application. checkPackageSignature() asks who signed the package and verifyPackage() what it
 * holds; neither calls the other, so a caller needs both. verifyApplication() serves the current
 * application, its backup and the newly installed one. A tool that cannot be run or a package
 * document that cannot be read is returned as its own error, apart from the verdicts
 * invalidPackage and invalidApplication.
 */
#include "updater/package_verification.h"

#include "common/property_list.h"
#include "common/small_file.h"
#include "common/uuid.h"

namespace vesk {
namespace {

// Far beyond any real PackageInfo or Distribution.
constexpr std::size_t kMaxDocumentBytes = 16 * 1024 * 1024;

UpdaterError invalidPackage() { return UpdaterFailure::invalidPackage; }

// The XML text of a file, or the platform error that stops the check.
UpdaterResult<std::string> readXml(const std::filesystem::path& file) {
  auto bytes = readFileUpTo(file, kMaxDocumentBytes);
  if (!bytes) {
    return unexpected(UpdaterError(
        PlatformError{PlatformError::Kind::fileSystem, "Could not read " + file.string(), {}}));
  }
  // Reported here as a decoding error, so a later false from the matchers means wrong content
  // rather than broken XML.
  if (auto error = xmlParseError(*bytes)) {
    return unexpected(
        UpdaterError(PlatformError{PlatformError::Kind::decoding, file.string() + ": " + *error, {}}));
  }
  return std::move(*bytes);
}

}  // namespace

UpdaterResult<void> PackageVerifier::checkPackageSignature(const std::filesystem::path& package) {
  // Both tools run before either result is judged.
  auto signature = tools_.run(paths_.tool(updater_tools::kPkgutil), {"--check-signature", package.string()});
  if (!signature) return unexpected(std::move(signature).error());
  auto assessment = tools_.run(paths_.tool(updater_tools::kSpctl),
                               {"--assess", "--type", "install", "--verbose", package.string()});
  if (!assessment) return unexpected(std::move(assessment).error());

  if (signature->status != 0 || assessment->status != 0) return unexpected(invalidPackage());
  // Exit status 0 alone is not enough: the output must also name the notarised source and the
  // expected certificate.
  if (!assessmentAccepted(assessment->output)) return unexpected(invalidPackage());
  if (!signatureAccepted(signature->output, signer_)) return unexpected(invalidPackage());
  return {};
}

UpdaterResult<void> PackageVerifier::verifyPackage(const std::filesystem::path& package,
                                                   const UpdateVersion& version) {
  const auto uuid = Uuid::random(random_);
  if (!uuid) {
    return unexpected(UpdaterError(
        PlatformError{PlatformError::Kind::cryptography, "The system random source failed", {}}));
  }
  // removeStaleDownloads() finds leftovers by this prefix, so both must change together. The
  // random part gives pkgutil a folder that does not exist yet, as --expand requires.
  const auto inspection = paths_.state() / ("Inspection-" + uuid->upperText());
  // Kept in a separate method so each of its early returns still reaches the removal below.
  auto result = checkExpandedPackage(package, inspection, version);
  std::error_code ignored;
  std::filesystem::remove_all(inspection, ignored);
  return result;
}

UpdaterResult<void> PackageVerifier::checkExpandedPackage(const std::filesystem::path& package,
                                                          const std::filesystem::path& inspection,
                                                          const UpdateVersion& version) {
  // pkgutil creates the inspection folder itself.
  auto expanded = tools_.run(paths_.tool(updater_tools::kPkgutil),
                             {"--expand", package.string(), inspection.string()});
  if (!expanded) return unexpected(std::move(expanded).error());
  if (expanded->status != 0) return unexpected(invalidPackage());

  auto packageInfo = readXml(inspection / std::string(kComponentPackage) / "PackageInfo");
  if (!packageInfo) return unexpected(std::move(packageInfo).error());
  auto distribution = readXml(inspection / "Distribution");
  if (!distribution) return unexpected(std::move(distribution).error());

  if (!packageInfoMatches(*packageInfo, version) || !distributionMatches(*distribution)) {
    return unexpected(invalidPackage());
  }
  return {};
}

std::optional<UpdateVersion> PackageVerifier::installedVersion(const std::filesystem::path& bundle) {
  const auto dictionary = readBundleInfoPlist(bundle);
  if (!dictionary) return std::nullopt;
  // A missing identifier compares unequal too, so it ends here like a foreign one.
  if (stringMember(dictionary.get(), "CFBundleIdentifier") != std::string(kApplicationBundleIdentifier)) {
    return std::nullopt;
  }
  const auto version = stringMember(dictionary.get(), "CFBundleShortVersionString");
  if (!version) return std::nullopt;
  return UpdateVersion::parse(*version);
}

// Without a version, any that parses is accepted, as for the backup. The property list is read
// before codesign runs, so a wrong version costs no tool run.
UpdaterResult<void> PackageVerifier::verifyApplication(const std::filesystem::path& bundle,
                                                       const std::optional<UpdateVersion>& version) {
  const std::string path = bundle.string();
  const auto installed = installedVersion(bundle);
  if (!installed) {
    log_.write("Missing app version at " + path);
    return unexpected(UpdaterError(UpdaterFailure::invalidApplication));
  }
  // Asked for 2.1 with 2.0 in place, this fails even if the signature is good.
  if (version && *version != *installed) {
    log_.write("App version mismatch at " + path + ": " + installed->description());
    return unexpected(UpdaterError(UpdaterFailure::invalidApplication));
  }
  // -R= takes the requirement as text, so a valid signature by another team fails as well. --deep
  // includes nested code.
  auto signature = tools_.run(paths_.tool(updater_tools::kCodesign),
                              {"--verify", "--deep", "--strict", "-R=" + applicationRequirement(signer_), path});
  if (!signature) return unexpected(std::move(signature).error());
  if (signature->status != 0) {
    log_.write("App signature failed at " + path + ": " + signature->output);
    return unexpected(UpdaterError(UpdaterFailure::invalidApplication));
  }
  return {};
}

}  // namespace vesk
