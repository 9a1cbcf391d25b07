#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/update/update_version.h"

namespace vesk {

// What the maker's package and application must be. The program's
// composition root fills it from the build settings.
struct SignerIdentity {
  std::string teamIdentifier;
  std::string installerSignerName;
};

inline constexpr std::string_view kApplicationBundleIdentifier = "kelmora.monitoring";
inline constexpr std::string_view kPackageIdentifier = "kelmora.monitoring.pkg";
inline constexpr std::string_view kComponentPackage = "VeskMonitoring-component.pkg";
inline constexpr std::string_view kComponentReference = "#VeskMonitoring-component.pkg";
inline constexpr std::string_view kNotarizedSource = "source=Notarized Developer ID";

// "1. Developer ID Installer: <signer> (<team>)"
std::string expectedCertificateLine(const SignerIdentity& signer);
// The designated requirement codesign checks the application against.
std::string applicationRequirement(const SignerIdentity& signer);

// The pieces of a tool's output between line feeds, empty ones dropped,
// nothing else removed.
std::vector<std::string_view> nonEmptyLines(std::string_view output);

// spctl's assessment names the notarised Developer ID source on a line of
// its own, exactly.
bool assessmentAccepted(std::string_view spctlOutput);
// pkgutil's signature output has a line that, without spaces and tabs at
// either end, is the expected certificate line.
bool signatureAccepted(std::string_view pkgutilOutput, const SignerIdentity& signer);

// The root <pkg-info> names the package identifier and exactly `version`.
// Both documents must already have parsed; these judge their content.
bool packageInfoMatches(std::string_view packageInfoXml, const UpdateVersion& version);
// The root's <pkg-ref> children all carry the package identifier and their
// non-empty texts are exactly the one component reference.
bool distributionMatches(std::string_view distributionXml);

// Nothing when the text is no well-formed XML document; the parser's
// message otherwise. External entities and DTDs are never processed.
std::optional<std::string> xmlParseError(std::string_view xml);

}  // namespace vesk
